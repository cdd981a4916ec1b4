#include <windows.h>

#include <errno.h>

#include <cstring>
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

// ReadFile takes at most a DWORD's worth; pieces of 16 MB keep it well below.
constexpr DWORD kLargestRead = 16u << 20;

class CHandleCloser {
 public:
  explicit CHandleCloser(HANDLE handle) : handle(handle) {}
  ~CHandleCloser() { CloseHandle(handle); }
  CHandleCloser(const CHandleCloser&) = delete;
  CHandleCloser& operator=(const CHandleCloser&) = delete;

 private:
  HANDLE handle;
};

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

bool ReadRegularFile(const std::string& path, size_t maxBytes, std::string& text) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CHandleCloser closer(file);
  // Only a file on disk: a pipe, a console or a device could block or never end.
  LARGE_INTEGER size;
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size) || size.QuadPart < 0 ||
      static_cast<unsigned long long>(size.QuadPart) > maxBytes) {
    return false;
  }
  std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const size_t left = bytes.size() - got;
    const DWORD piece = left < kLargestRead ? static_cast<DWORD>(left) : kLargestRead;
    DWORD read = 0;
    if (!ReadFile(file, &bytes[got], piece, &read, nullptr) || read == 0) return false;
    got += read;
  }
  text.swap(bytes);
  return true;
}

CDebugOutput::~CDebugOutput() = default;

// The system's debug output is always there; whoever listens sees it.
void CDebugOutput::Configure() { destination = 0; }

bool CDebugOutput::Buffered() const { return false; }

CDebugOutput::EWrite CDebugOutput::Write(const char* text, size_t size) const {
  // The system's call takes a zero-terminated message.
  char small[512];
  if (size < sizeof small) {
    std::memcpy(small, text, size);
    small[size] = '\0';
    OutputDebugStringA(small);
  } else {
    OutputDebugStringA(std::string(text, size).c_str());
  }
  return kWritten;
}

CHostCallState::CHostCallState()
    : savedErrno(errno), savedSystemError(GetLastError()), savedCancelState(0) {}

CHostCallState::~CHostCallState() {
  static_cast<void>(savedCancelState);  // threads here are not cancelled
  SetLastError(static_cast<DWORD>(savedSystemError));
  errno = savedErrno;
}

}  // namespace platform

// The entry routine. At process exit (reserved not null) other threads have
// been stopped wherever they were, so the library's memory is left alone; at
// an unload by FreeLibrary its objects are freed.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  const DWORD savedError = GetLastError();
  if (reason == DLL_PROCESS_ATTACH) platform::ModuleLoaded();
  if (reason == DLL_PROCESS_DETACH) platform::ModuleUnloading(reserved != nullptr);
  SetLastError(savedError);
  return TRUE;
}
