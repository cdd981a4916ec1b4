#ifndef BQX_TESTS_WINDOWS_VIEWER_H
#define BQX_TESTS_WINDOWS_VIEWER_H

// A debug-output viewer inside the test program, speaking the documented
// protocol: the shared buffer DBWIN_BUFFER (the writer's process id, then the
// text with its zero byte), the event DBWIN_BUFFER_READY (the viewer may take
// a message) and DBWIN_DATA_READY (a message is there). It keeps the messages
// of this process; one made to stall takes that many and then no more.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace test {

class CViewer {
 public:
  // takes: how many messages the viewer takes before it stalls; -1: all.
  explicit CViewer(long takes = -1) : takes(takes) {
    InitializeCriticalSection(&lock);
    bufferReady = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY");
    dataReady = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY");
    mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kSize, L"DBWIN_BUFFER");
    if (mapping != nullptr) view = static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, kSize));
    if (bufferReady == nullptr || dataReady == nullptr || view == nullptr) return;
    thread = CreateThread(nullptr, 0, Listen, this, 0, nullptr);
    SetEvent(bufferReady);
  }
  ~CViewer() {
    if (thread != nullptr) {
      InterlockedExchange(&stop, 1);
      SetEvent(dataReady);
      WaitForSingleObject(thread, 5000);
      CloseHandle(thread);
    }
    if (view != nullptr) UnmapViewOfFile(view);
    for (HANDLE handle : {mapping, bufferReady, dataReady}) {
      if (handle != nullptr) CloseHandle(handle);
    }
    DeleteCriticalSection(&lock);
  }
  CViewer(const CViewer&) = delete;
  CViewer& operator=(const CViewer&) = delete;

  bool Ok() const { return thread != nullptr; }

  // The messages taken so far, once the viewer has shown every message sent
  // before (unless it stalls).
  std::vector<std::string> Messages() {
    if (takes < 0 && WaitForSingleObject(bufferReady, 2000) == WAIT_OBJECT_0) SetEvent(bufferReady);
    EnterCriticalSection(&lock);
    std::vector<std::string> copy = messages;
    LeaveCriticalSection(&lock);
    return copy;
  }

 private:
  static constexpr DWORD kSize = 4096;

  static DWORD WINAPI Listen(void* argument) {
    CViewer& viewer = *static_cast<CViewer*>(argument);
    for (;;) {
      WaitForSingleObject(viewer.dataReady, INFINITE);
      if (viewer.stop != 0) return 0;
      DWORD process = 0;
      std::memcpy(&process, viewer.view, sizeof process);
      if (process == GetCurrentProcessId()) {
        const char* text = viewer.view + sizeof process;
        EnterCriticalSection(&viewer.lock);
        viewer.messages.emplace_back(text, strnlen(text, kSize - sizeof process));
        const bool more = viewer.takes < 0 || static_cast<long>(viewer.messages.size()) < viewer.takes;
        LeaveCriticalSection(&viewer.lock);
        if (!more) continue;  // stalls: the buffer is never free again
      }
      SetEvent(viewer.bufferReady);
    }
  }

  long takes;
  HANDLE bufferReady = nullptr;
  HANDLE dataReady = nullptr;
  HANDLE mapping = nullptr;
  HANDLE thread = nullptr;
  const char* view = nullptr;
  volatile LONG stop = 0;
  CRITICAL_SECTION lock;
  std::vector<std::string> messages;
};

// A message as the suite's files show it: quoted, with \n, \r, \t, \\ and \"
// escaped and other control bytes as \xNN.
inline std::string Quoted(const std::string& text) {
  std::string shown = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '\n':
        shown += "\\n";
        break;
      case '\r':
        shown += "\\r";
        break;
      case '\t':
        shown += "\\t";
        break;
      case '\\':
        shown += "\\\\";
        break;
      case '"':
        shown += "\\\"";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char hex[8];
          std::snprintf(hex, sizeof hex, "\\x%02x", c);
          shown += hex;
        } else {
          shown += static_cast<char>(c);
        }
    }
  }
  return shown + "\"";
}

}  // namespace test

#endif  // BQX_TESTS_WINDOWS_VIEWER_H
