#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/module_loader.h"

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

std::string SystemMessage(DWORD code) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length > 0 && text != nullptr ? std::string(text, length) : std::string();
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
  // LoadLibraryA searches the system's folders for anything but a full path,
  // so the path is made full first: relative paths and bare names then mean
  // the current folder.
  std::vector<char> full(MAX_PATH, '\0');
  for (;;) {
    const DWORD length = GetFullPathNameA(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) {
      error = SystemMessage(GetLastError());
      return false;
    }
    if (length < full.size()) break;
    full.assign(length + 1, '\0');
  }
  // No message box for a file that is not a loadable module.
  const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryA(full.data());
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
  std::vector<char> path(MAX_PATH, '\0');
  for (;;) {
    const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::string();
    if (length < path.size()) return std::string(path.data(), length);
    if (path.size() >= 32768) return std::string();
    path.assign(path.size() * 2, '\0');
  }
}

// The library's trace goes to the debug output, not to the error stream: the
// gate takes it in this process, either to show it or to drop it.
CTraceGate::CTraceGate(bool show) {
  InstalledHandler() = AddVectoredExceptionHandler(1, show ? ShowTrace : DropTrace);
}

CTraceGate::~CTraceGate() {
  if (InstalledHandler() != nullptr) RemoveVectoredExceptionHandler(InstalledHandler());
  InstalledHandler() = nullptr;
}

void CTraceGate::Message(const std::string& text) const {
  std::fflush(stderr);
  WriteAll(UserErrors(), text.data(), text.size());
}

}  // namespace tool
