#include <windows.h>

#include <errno.h>
#include <limits.h>

#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include "platform/module_events.h"
#include "platform/platform.h"

// The C++ runtime's clean-up of its emergency exception pool (libstdc++).
namespace __gnu_cxx {
void __freeres();
}

namespace bqx::platform {
namespace {

// The library's file name. A copy of the library looks for its configuration
// beside its own file while that file carries this name, in letters of any
// case (the long name of a file loaded by its short 8.3 one); a copy under
// another name, and the library's code linked into a program, look beside the
// host's executable instead.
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

// The module's path, learnt as the module loads (DllMain runs under the
// loader lock, which the question needs; asked later it could deadlock
// against a host thread that holds the loader lock and waits for one of our
// locks). Null in a program that links the library's code, and when there
// was no memory for it: then it is asked when needed.
const std::string* loadedModulePath = nullptr;

// The full path of module's file (null: the host's executable) as the loader
// holds it; empty when it cannot be had.
std::wstring ModuleFileName(HMODULE module) {
  // GetModuleFileNameW truncates a path that does not fit and then returns the
  // buffer's full size; grow the buffer and ask again until the path fits.
  std::wstring path(kFirstBufferSize, L'\0');
  for (;;) {
    const DWORD size = static_cast<DWORD>(path.size());
    const DWORD length = GetModuleFileNameW(module, &path[0], size);
    if (length == 0) return std::wstring();
    if (length < size) {
      path.resize(length);
      return path;
    }
    if (size >= kLongestBufferSize) return std::wstring();
    path.assign(static_cast<size_t>(size) * 2, L'\0');
  }
}

bool EndsInTheLibraryName(const std::wstring& path) {
  const size_t cut = path.find_last_of(L"\\/");
  const wchar_t* name = path.c_str() + (cut == std::wstring::npos ? 0 : cut + 1);
  return CompareStringOrdinal(name, -1, kModuleFileName, -1, TRUE) == CSTR_EQUAL;
}

// Whether the file at path carries the library's name: as the loader holds
// the path, or else (a path in short 8.3 names) as the file's long name.
bool IsTheLibraryFile(const std::wstring& path) {
  if (path.empty()) return false;
  if (EndsInTheLibraryName(path)) return true;
  std::wstring longPath(kLongestBufferSize, L'\0');
  const DWORD length = GetLongPathNameW(OpenableName(path).c_str(), &longPath[0], kLongestBufferSize);
  if (length == 0 || length >= kLongestBufferSize) return false;
  longPath.resize(length);
  return EndsInTheLibraryName(longPath);
}

std::string AskModulePath() {
  // The module that holds this code: this very copy of the library, however
  // many others the host has loaded and whatever path it loaded this one by.
  HMODULE own = nullptr;
  std::wstring path;
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&loadedModulePath), &own) != 0) {
    path = ModuleFileName(own);
    if (path.empty()) return std::string();
  }
  if (!IsTheLibraryFile(path)) path = ModuleFileName(nullptr);
  std::string text;
  return Utf8FromWide(path.data(), path.size(), text) ? text : std::string();
}

}  // namespace

std::string OwnModulePath() { return loadedModulePath != nullptr ? *loadedModulePath : AskModulePath(); }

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

// ---------------------------------------------------------------------------
// The debug output. Messages go out only while someone listens: a debugger
// (IsDebuggerPresent), which takes them through OutputDebugStringA, or a
// debug-output viewer, spoken to here through its documented named objects
// (the shared buffer DBWIN_BUFFER, the events DBWIN_BUFFER_READY and
// DBWIN_DATA_READY, and DBWinMutex, which keeps the writers of every process
// apart), with short waits. When nobody listens, Listening is false and
// nothing is formatted or sent. Each Write is one OutputDebugStringA or one
// viewer message (longer than the viewer's buffer in pieces of its size, as
// no viewer takes more at once); the trace hands over a call's lines one by
// one.

namespace {

constexpr wchar_t kViewerBuffer[] = L"DBWIN_BUFFER";
constexpr wchar_t kViewerBufferReady[] = L"DBWIN_BUFFER_READY";
constexpr wchar_t kViewerDataReady[] = L"DBWIN_DATA_READY";
constexpr wchar_t kViewerMutex[] = L"DBWinMutex";

// The viewer's buffer holds the writer's process id, then the text and its
// zero byte.
constexpr size_t kViewerBufferSize = 4096;
constexpr size_t kViewerTextSize = kViewerBufferSize - sizeof(DWORD) - 1;

// How long the answer to whether a viewer listens is believed before its
// buffer is looked for again; a Create always looks.
constexpr DWORD kBelievedMs = 100;

// The thread's current call of the trace, in a slot taken as the module
// loads.
DWORD callSlot = TLS_OUT_OF_INDEXES;

// Whether a viewer listens, as last looked (kNotLooked: to be looked for),
// and when.
enum EViewer { kNotLooked, kNoViewer, kViewer };
std::atomic<int> viewerLooked{kNotLooked};
std::atomic<DWORD> viewerLookedAt{0};

// Set when a write gave up waiting for the viewer: from then on a message
// goes only if the viewer is ready at once, until it takes one again.
std::atomic<bool> viewerStalled{false};

bool ViewerPresent() {
  HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, kViewerBuffer);
  if (mapping == nullptr) return false;
  CloseHandle(mapping);
  return true;
}

bool AnyoneListening() {
  if (IsDebuggerPresent()) return true;
  const DWORD now = GetTickCount();
  const int looked = viewerLooked.load(std::memory_order_relaxed);
  if (looked != kNotLooked && now - viewerLookedAt.load(std::memory_order_relaxed) < kBelievedMs) {
    return looked == kViewer;
  }
  const bool present = ViewerPresent();
  viewerLookedAt.store(now, std::memory_order_relaxed);
  viewerLooked.store(present ? kViewer : kNoViewer, std::memory_order_relaxed);
  return present;
}

// The viewer's objects, as one call's writes share them (in its
// CConnection's storage).
struct SViewer {
  HANDLE mapping = nullptr;
  HANDLE bufferReady = nullptr;
  HANDLE dataReady = nullptr;
  HANDLE mutex = nullptr;
  void* view = nullptr;
};

void OpenViewer(SViewer& viewer) {
  viewer.mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, kViewerBuffer);
  viewer.bufferReady = OpenEventW(SYNCHRONIZE, FALSE, kViewerBufferReady);
  viewer.dataReady = OpenEventW(EVENT_MODIFY_STATE, FALSE, kViewerDataReady);
  viewer.mutex = OpenMutexW(SYNCHRONIZE, FALSE, kViewerMutex);
  if (viewer.mutex == nullptr) viewer.mutex = CreateMutexExW(nullptr, kViewerMutex, 0, SYNCHRONIZE);
  if (viewer.mapping != nullptr) viewer.view = MapViewOfFile(viewer.mapping, FILE_MAP_WRITE, 0, 0, kViewerBufferSize);
}

bool ViewerOpen(const SViewer& viewer) {
  return viewer.view != nullptr && viewer.bufferReady != nullptr && viewer.dataReady != nullptr &&
         viewer.mutex != nullptr;
}

// Waits for object within what is left of limit milliseconds, of which
// waited are gone (not at all once the viewer has stalled).
bool WaitFor(HANDLE object, DWORD limit, DWORD& waited) {
  const DWORD left = waited < limit ? limit - waited : 0;
  const DWORD timeout = viewerStalled.load(std::memory_order_relaxed) ? 0 : left;
  const DWORD start = GetTickCount();
  const DWORD result = WaitForSingleObject(object, timeout);
  waited += GetTickCount() - start;
  return result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
}

// One message to the viewer, in pieces of its buffer's size. False when the
// viewer did not take it within limit milliseconds.
bool SendToViewer(const SViewer& viewer, const char* text, size_t size, DWORD limit) {
  DWORD waited = 0;
  do {
    const size_t piece = size < kViewerTextSize ? size : kViewerTextSize;
    if (!WaitFor(viewer.mutex, limit, waited)) return false;
    const bool ready = WaitFor(viewer.bufferReady, limit, waited);
    if (ready) {
      viewerStalled.store(false, std::memory_order_relaxed);
      char* buffer = static_cast<char*>(viewer.view);
      const DWORD process = GetCurrentProcessId();
      std::memcpy(buffer, &process, sizeof process);
      std::memcpy(buffer + sizeof process, text, piece);
      buffer[sizeof process + piece] = '\0';
      SetEvent(viewer.dataReady);
    }
    ReleaseMutex(viewer.mutex);
    if (!ready) return false;
    text += piece;
    size -= piece;
  } while (size > 0);
  return true;
}

SViewer& ViewerIn(unsigned char* storage) { return *reinterpret_cast<SViewer*>(storage); }

}  // namespace

CDebugOutput::CDebugOutput() = default;

CDebugOutput::~CDebugOutput() = default;

// The system's debug output is always there; whether anyone listens is asked
// in every call, afresh at a Create. BQX_TRACE_CALLS is read from the
// process's environment, which the host may have changed since it started.
void CDebugOutput::Configure() {
  configured = true;
  viewerLooked.store(kNotLooked, std::memory_order_relaxed);
  // Room for "1", its zero and one more: a longer value does not fit and is
  // not "1" either.
  wchar_t calls[3];
  callLines = GetEnvironmentVariableW(L"BQX_TRACE_CALLS", calls, 3) == 1 && calls[0] == L'1';
}

bool CDebugOutput::Listening() const { return configured && AnyoneListening(); }

bool CDebugOutput::MessagePerLine() { return true; }

void CDebugOutput::CConnection::Close() {
  SViewer& viewer = ViewerIn(storage);
  if (viewer.view != nullptr) UnmapViewOfFile(viewer.view);
  for (HANDLE handle : {viewer.mapping, viewer.bufferReady, viewer.dataReady, viewer.mutex}) {
    if (handle != nullptr) CloseHandle(handle);
  }
  viewer.~SViewer();
  opened = false;
}

CDebugOutput::EWrite CDebugOutput::Write(CConnection& connection, const char* text, size_t size,
                                         long waitMilliseconds) const {
  if (IsDebuggerPresent()) {
    OutputDebugStringA(text);
    return kWritten;
  }
  static_assert(sizeof(SViewer) <= sizeof(connection.storage), "the viewer's objects do not fit");
  SViewer& viewer = ViewerIn(connection.storage);
  if (!connection.opened) {
    new (connection.storage) SViewer();
    connection.opened = true;
    OpenViewer(viewer);
  }
  if (!ViewerOpen(viewer)) return kFailed;  // no viewer (any more): the message is lost, nothing waits
  const DWORD limit = waitMilliseconds > 0 ? static_cast<DWORD>(waitMilliseconds) : 0;
  if (SendToViewer(viewer, text, size, limit)) return kWritten;
  viewerStalled.store(true, std::memory_order_relaxed);
  return kStalled;
}

void* ThreadCall() { return callSlot != TLS_OUT_OF_INDEXES ? TlsGetValue(callSlot) : nullptr; }

bool SetThreadCall(void* call) { return callSlot != TLS_OUT_OF_INDEXES && TlsSetValue(callSlot, call) != 0; }

CHostCallState::CHostCallState() : savedErrno(errno), savedSystemError(GetLastError()), savedCancelState(0) {
  static_cast<void>(savedCancelState);  // threads here are not cancelled
}

CHostCallState::~CHostCallState() {
  SetLastError(static_cast<DWORD>(savedSystemError));
  errno = savedErrno;
}

// ---------------------------------------------------------------------------
// Loading, unloading and the end of the process.

namespace {

using FShutdownInProgress = BOOLEAN(WINAPI*)();

// ntdll's own answer to whether the process is ending: true from the moment
// ExitProcess has stopped the other threads and detaches the DLLs.
std::atomic<FShutdownInProgress> shutdownInProgress{nullptr};

FShutdownInProgress FindShutdownInProgress() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return nullptr;
  return reinterpret_cast<FShutdownInProgress>(
      reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "RtlDllShutdownInProgress")));
}

// What the module learns as it loads, under the loader lock.
void ModuleAttached() {
  callSlot = TlsAlloc();
  shutdownInProgress.store(FindShutdownInProgress());
  try {
    const std::string path = AskModulePath();
    if (!path.empty()) loadedModulePath = new std::string(path);
  } catch (...) {
    // No memory: the path is asked when needed.
  }
}

// At an unload by FreeLibrary: gives back all the module took.
void ModuleDetached() {
  delete loadedModulePath;
  loadedModulePath = nullptr;
  if (callSlot != TLS_OUT_OF_INDEXES) TlsFree(callSlot);
  callSlot = TLS_OUT_OF_INDEXES;
  // The C++ runtime's emergency pool for exceptions, which it never frees
  // itself.
  __gnu_cxx::__freeres();
}

}  // namespace

bool ProcessEnding() {
  FShutdownInProgress ask = shutdownInProgress.load();
  if (ask == nullptr) {
    ask = FindShutdownInProgress();  // code linked into a program
    shutdownInProgress.store(ask);
  }
  return ask != nullptr && ask() != 0;
}

}  // namespace bqx::platform

// The entry routine. At process exit (reserved not null) other threads have
// been stopped wherever they were, so the library's memory is left alone; at
// an unload by FreeLibrary its objects are freed and all it took is given
// back.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  const DWORD savedError = GetLastError();
  if (reason == DLL_PROCESS_ATTACH) {
    bqx::platform::ModuleAttached();
    bqx::platform::ModuleLoaded();
  }
  if (reason == DLL_PROCESS_DETACH) {
    bqx::platform::ModuleUnloading(reserved != nullptr);
    if (reserved == nullptr) bqx::platform::ModuleDetached();
  }
  SetLastError(savedError);
  return TRUE;
}

namespace bqx::platform {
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

bool CMutex::TryLock() { return TryAcquireSRWLockExclusive(MutexIn(storage)) != 0; }

void CMutex::Unlock() { ReleaseSRWLockExclusive(MutexIn(storage)); }

CCondition::CCondition() {
  static_assert(sizeof(CONDITION_VARIABLE) <= sizeof(storage), "CONDITION_VARIABLE does not fit");
  InitializeConditionVariable(ConditionIn(storage));
}

CCondition::~CCondition() = default;

void CCondition::Wait(CMutex& mutex) {
  SleepConditionVariableSRW(ConditionIn(storage), MutexIn(mutex.storage), INFINITE, 0);
}

void CCondition::NotifyAll() { WakeAllConditionVariable(ConditionIn(storage)); }

}  // namespace bqx::platform
