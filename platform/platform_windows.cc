#include <windows.h>

#include <string>

#include "platform/platform.h"

namespace platform {
namespace {

// The name under which the library asks for its own loaded module. A copy of
// the library loaded under another name finds no module by this name; the
// null handle then stands for the host's executable, so the configuration is
// looked for beside the host instead.
constexpr char kModuleFileName[] = "Brundelquaxite.dll";

// The size of the first attempt: the path of a module usually fits.
constexpr DWORD kFirstBufferSize = 256;

// The longest path the API can return, so growing stops.
constexpr DWORD kLongestBufferSize = 32768;

}  // namespace

std::string OwnModulePath() {
  HMODULE module = GetModuleHandleA(kModuleFileName);
  // GetModuleFileNameA truncates a path that does not fit and then returns the
  // buffer's full size; grow the buffer and ask again until the path fits.
  std::string path(kFirstBufferSize, '\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(path.size());
    const DWORD length = GetModuleFileNameA(module, &path[0], size);
    if (length == 0) return std::string();
    if (length < size) {
      path.resize(length);
      return path;
    }
    if (size >= kLongestBufferSize) return std::string();
    path.assign(static_cast<size_t>(size) * 2, '\0');
  }
}

void DebugOutput(const char* text) { OutputDebugStringA(text); }

}  // namespace platform

// The entry routine: nothing of the library is set up at load, so every
// notification (process and thread attach and detach) simply succeeds.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
