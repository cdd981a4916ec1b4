#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

#include "analysis/module_loader.h"

namespace tool {
namespace {

void WriteAll(HANDLE to, const char* text, size_t size) {
  while (size > 0) {
    DWORD written = 0;
    const DWORD chunk = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
    if (!WriteFile(to, text, chunk, &written, nullptr) || written == 0) return;
    text += written;
    size -= written;
  }
}

HANDLE UserErrors() { return GetStdHandle(STD_ERROR_HANDLE); }

// OutputDebugStringA raises DBG_PRINTEXCEPTION_C with the text's length
// (zero included) and address, and delivers the text to a debugger only when
// nobody handles it. A vectored handler sees it first in the tool's own
// process: it passes the library's trace to the user's error stream, or drops
// it, and lets the library carry on.
bool IsDebugMessage(const EXCEPTION_RECORD& record) {
  return record.ExceptionCode == DBG_PRINTEXCEPTION_C && record.NumberParameters >= 2 &&
         record.ExceptionInformation[1] != 0;
}

LONG CALLBACK ShowTrace(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD& record = *info->ExceptionRecord;
  if (!IsDebugMessage(record)) return EXCEPTION_CONTINUE_SEARCH;
  const char* text = reinterpret_cast<const char*>(record.ExceptionInformation[1]);
  const size_t counted = static_cast<size_t>(record.ExceptionInformation[0]);
  WriteAll(UserErrors(), text, counted > 0 ? strnlen(text, counted) : std::strlen(text));
  return EXCEPTION_CONTINUE_EXECUTION;
}

LONG CALLBACK DropTrace(EXCEPTION_POINTERS* info) {
  return IsDebugMessage(*info->ExceptionRecord) ? EXCEPTION_CONTINUE_EXECUTION : EXCEPTION_CONTINUE_SEARCH;
}

// The handler that the one trace gate of the run installed.
PVOID& InstalledHandler() {
  static PVOID handler = nullptr;
  return handler;
}

// Without a debugger the library sends its trace only while a debug-output
// viewer listens, through the viewer's documented named objects: the shared
// buffer DBWIN_BUFFER (the writer's process id, then the text with its zero
// byte), and the events DBWIN_BUFFER_READY (the viewer may take a message)
// and DBWIN_DATA_READY (one is there). To show the trace the tool is such a
// viewer for the run, unless another one already listens.
struct SViewer {
  HANDLE mapping = nullptr;
  HANDLE bufferReady = nullptr;
  HANDLE dataReady = nullptr;
  HANDLE thread = nullptr;
  const char* view = nullptr;
  volatile LONG stop = 0;
};

constexpr DWORD kViewerBufferSize = 4096;

SViewer& Viewer() {
  static SViewer viewer;
  return viewer;
}

DWORD WINAPI ShowViewerMessages(void*) {
  SViewer& viewer = Viewer();
  for (;;) {
    WaitForSingleObject(viewer.dataReady, INFINITE);
    if (viewer.stop != 0) return 0;
    DWORD process = 0;
    std::memcpy(&process, viewer.view, sizeof process);
    if (process == GetCurrentProcessId()) {
      const char* text = viewer.view + sizeof process;
      WriteAll(UserErrors(), text, strnlen(text, kViewerBufferSize - sizeof process));
    }
    SetEvent(viewer.bufferReady);
  }
}

void CloseViewer() {
  SViewer& viewer = Viewer();
  if (viewer.view != nullptr) UnmapViewOfFile(viewer.view);
  for (HANDLE handle : {viewer.mapping, viewer.bufferReady, viewer.dataReady, viewer.thread}) {
    if (handle != nullptr) CloseHandle(handle);
  }
  viewer = SViewer();
}

void StartViewer() {
  SViewer& viewer = Viewer();
  bool taken = false;
  viewer.bufferReady = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY");
  taken = taken || GetLastError() == ERROR_ALREADY_EXISTS;
  viewer.dataReady = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY");
  taken = taken || GetLastError() == ERROR_ALREADY_EXISTS;
  viewer.mapping =
      CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kViewerBufferSize, L"DBWIN_BUFFER");
  taken = taken || GetLastError() == ERROR_ALREADY_EXISTS;
  if (viewer.mapping != nullptr) {
    viewer.view = static_cast<const char*>(MapViewOfFile(viewer.mapping, FILE_MAP_READ, 0, 0, kViewerBufferSize));
  }
  if (taken || viewer.bufferReady == nullptr || viewer.dataReady == nullptr || viewer.view == nullptr) {
    CloseViewer();
    return;
  }
  viewer.thread = CreateThread(nullptr, 0, ShowViewerMessages, nullptr, 0, nullptr);
  if (viewer.thread == nullptr) {
    CloseViewer();
    return;
  }
  SetEvent(viewer.bufferReady);
}

// Waits until the viewer has shown every message sent so far: the buffer is
// free again.
void FlushViewer() {
  SViewer& viewer = Viewer();
  if (viewer.thread == nullptr) return;
  if (WaitForSingleObject(viewer.bufferReady, 2000) == WAIT_OBJECT_0) SetEvent(viewer.bufferReady);
}

void StopViewer() {
  SViewer& viewer = Viewer();
  if (viewer.thread == nullptr) return;
  FlushViewer();
  InterlockedExchange(&viewer.stop, 1);
  SetEvent(viewer.dataReady);
  WaitForSingleObject(viewer.thread, 2000);
  CloseViewer();
}

// The tool's text is UTF-8; the system's is UTF-16. A lone surrogate, which
// names of files may hold, becomes U+FFFD.
std::string Utf8(const wchar_t* wide, size_t length) {
  if (length == 0 || length > static_cast<size_t>(INT_MAX)) return std::string();
  const int units = static_cast<int>(length);
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide, units, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string text(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, units, &text[0], size, nullptr, nullptr);
  return text;
}

// False for bytes that are not UTF-8: any stand-in character would name
// another file.
bool Wide(const std::string& text, std::wstring& wide) {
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
  return text.compare(0, std::wcslen(prefix), prefix) == 0;
}

// path made full as the system makes it (absolute, backslashes, no "." or
// ".." components); empty on failure.
std::wstring FullPath(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
    if (length == 0) return std::wstring();
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    full.assign(length, L'\0');
  }
}

// The form in which the system takes a full path: as it is below MAX_PATH
// characters, from there on only marked literal, \\?\C:\... or
// \\?\UNC\server\share\....
std::wstring AnyLength(const std::wstring& full) {
  if (full.size() < MAX_PATH || StartsWith(full, L"\\\\?\\") || StartsWith(full, L"\\\\.\\")) return full;
  if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
  return full;
}

std::string SystemMessage(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = length > 0 && text != nullptr ? Utf8(text, length) : std::string();
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  return message.empty() ? "error " + std::to_string(code) : message + " (error " + std::to_string(code) + ")";
}

}  // namespace

const char* ModuleFileName() { return "Brundelquaxite.dll"; }

void UseBinaryStandardStreams() {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
}

CModule::~CModule() { Close(); }

bool CModule::Open(const std::string& path, std::string& error) {
  Close();
  std::wstring wide;
  if (!Wide(path, wide)) {
    error = "the path is not UTF-8 text";
    return false;
  }
  // LoadLibraryW searches the system's folders for anything but a full path,
  // so the path is made full first: relative paths and bare names then mean
  // the current folder.
  const std::wstring full = FullPath(wide);
  if (full.empty()) {
    error = SystemMessage(GetLastError());
    return false;
  }
  // No message box for a file that is not a loadable module.
  const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryW(AnyLength(full).c_str());
  const DWORD code = GetLastError();
  SetErrorMode(previousMode);
  if (module == nullptr) {
    error = SystemMessage(code);
    return false;
  }
  handle = module;
  return true;
}

void* CModule::Symbol(const char* name) const {
  if (handle == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

void CModule::Close() {
  if (handle != nullptr) FreeLibrary(static_cast<HMODULE>(handle));
  handle = nullptr;
}

std::string OwnExecutablePath() {
  std::vector<wchar_t> path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::string();
    if (length < path.size()) return Utf8(path.data(), length);
    if (path.size() >= 32768) return std::string();
    path.assign(path.size() * 2, L'\0');
  }
}

std::FILE* OpenInputFile(const std::string& path) {
  std::wstring wide;
  if (!Wide(path, wide)) {
    errno = EILSEQ;
    return nullptr;
  }
  // A short path is opened as given, exactly as std::fopen opens it; a long
  // one only in the literal form, which needs it full.
  const std::wstring full = wide.size() < MAX_PATH ? wide : FullPath(wide);
  return _wfopen((full.empty() ? wide : AnyLength(full)).c_str(), L"rb");
}

// The library's trace goes to the debug output, not to the error stream: the
// gate takes it in this process, either to show it or to drop it.
CTraceGate::CTraceGate(bool show) {
  InstalledHandler() = AddVectoredExceptionHandler(1, show ? ShowTrace : DropTrace);
  if (show) StartViewer();
}

CTraceGate::~CTraceGate() {
  StopViewer();
  if (InstalledHandler() != nullptr) RemoveVectoredExceptionHandler(InstalledHandler());
  InstalledHandler() = nullptr;
}

void WriteErrors(const std::string& text) {
  std::fflush(stderr);
  WriteAll(UserErrors(), text.data(), text.size());
}

// The viewer's lines so far go out first, so that a message follows the
// trace it belongs after.
void CTraceGate::Message(const std::string& text) const {
  FlushViewer();
  WriteErrors(text);
}

bool ErrorsGoToTerminal() { return _isatty(_fileno(stderr)) != 0; }

std::string Utf8FromWide(const wchar_t* wide, size_t length) { return Utf8(wide, length); }

}  // namespace tool
