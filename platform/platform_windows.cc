#include <windows.h>

#include <errno.h>
#include <limits.h>

#include <cstring>
#include <string>

#include "platform/platform.h"

namespace platform {
namespace {

// The name under which the library asks for its own loaded module. A copy of
// the library loaded under another name finds no module by this name; the
// null handle then stands for the host's executable, so the configuration is
// looked for beside the host instead.
constexpr wchar_t kModuleFileName[] = L"Brundelquaxite.dll";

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

// Paths cross this layer as UTF-8, so that every name the file system can
// hold passes, whatever the ANSI code page. Text that does not convert
// exactly (bytes that are not UTF-8, a lone surrogate in a name) gives false:
// any stand-in character would name another file.
bool Utf8FromWide(const wchar_t* wide, size_t length, std::string& text) {
  text.clear();
  if (length == 0) return true;
  if (length > static_cast<size_t>(INT_MAX)) return false;
  const int units = static_cast<int>(length);
  const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, units, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return false;
  text.resize(static_cast<size_t>(size));
  return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, units, &text[0], size, nullptr, nullptr) == size;
}

bool WideFromUtf8(const std::string& text, std::wstring& wide) {
  wide.clear();
  if (text.empty()) return true;
  if (text.size() > static_cast<size_t>(INT_MAX)) return false;
  const int bytes = static_cast<int>(text.size());
  const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), bytes, nullptr, 0);
  if (size <= 0) return false;
  wide.resize(static_cast<size_t>(size));
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), bytes, &wide[0], size) == size;
}

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
  return text.compare(0, std::char_traits<wchar_t>::length(prefix), prefix) == 0;
}

// The name by which CreateFileW opens path. A path shorter than MAX_PATH is
// taken as it is, exactly as the system always took it. A longer one the
// system takes for certain only in the literal \\?\ form, which it passes on
// untouched; so it is first made what the system would have made of it
// (absolute, with backslashes, without "." and ".." components, as
// GetFullPathNameW does) and then marked: \\?\C:\... for a drive,
// \\?\UNC\server\share\... for a share. A path already in the literal or the
// device form is left as it is.
std::wstring OpenableName(const std::wstring& path) {
  if (path.size() < MAX_PATH || StartsWith(path, L"\\\\?\\") || StartsWith(path, L"\\\\.\\")) return path;
  std::wstring full(path.size() + 1, L'\0');
  for (;;) {
    const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
    if (length == 0) return path;
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.assign(length, L'\0');
  }
  if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
  return full;
}

}  // namespace

std::string OwnModulePath() {
  HMODULE module = GetModuleHandleW(kModuleFileName);
  // GetModuleFileNameW truncates a path that does not fit and then returns the
  // buffer's full size; grow the buffer and ask again until the path fits.
  std::wstring path(kFirstBufferSize, L'\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(path.size());
    const DWORD length = GetModuleFileNameW(module, &path[0], size);
    if (length == 0) return std::string();
    if (length < size) {
      std::string text;
      return Utf8FromWide(path.data(), length, text) ? text : std::string();
    }
    if (size >= kLongestBufferSize) return std::string();
    path.assign(static_cast<size_t>(size) * 2, L'\0');
  }
}

bool ReadRegularFile(const std::string& path, size_t maxBytes, std::string& text) {
  std::wstring wide;
  if (path.empty() || !WideFromUtf8(path, wide)) return false;
  HANDLE file = CreateFileW(OpenableName(wide).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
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

namespace platform {
namespace {

// Slim reader/writer locks and condition variables need no clean-up and no
// runtime of the compiler's.
SRWLOCK* MutexIn(unsigned char* storage) { return reinterpret_cast<SRWLOCK*>(storage); }
CONDITION_VARIABLE* ConditionIn(unsigned char* storage) { return reinterpret_cast<CONDITION_VARIABLE*>(storage); }

}  // namespace

CMutex::CMutex() {
  static_assert(sizeof(SRWLOCK) <= sizeof(storage), "SRWLOCK does not fit");
  InitializeSRWLock(MutexIn(storage));
}

CMutex::~CMutex() = default;

void CMutex::Lock() { AcquireSRWLockExclusive(MutexIn(storage)); }

void CMutex::Unlock() { ReleaseSRWLockExclusive(MutexIn(storage)); }

CCondition::CCondition() {
  static_assert(sizeof(CONDITION_VARIABLE) <= sizeof(storage), "CONDITION_VARIABLE does not fit");
  InitializeConditionVariable(ConditionIn(storage));
}

CCondition::~CCondition() = default;

void CCondition::Wait(CMutex& mutex) { SleepConditionVariableSRW(ConditionIn(storage), MutexIn(mutex.storage), INFINITE, 0); }

void CCondition::NotifyAll() { WakeAllConditionVariable(ConditionIn(storage)); }

}  // namespace platform
