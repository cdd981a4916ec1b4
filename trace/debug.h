#ifndef BQX_TRACE_DEBUG_H
#define BQX_TRACE_DEBUG_H

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "platform/platform.h"

// Receives every trace message in place of the platform's debug output.
// Tests and benchmarks install one; the exported functions never do.
using TraceSink = void (*)(void* context, const char* text);

// The library's one trace channel. Every message is passed on unchanged, as
// one piece, in the order written; the text is never used as a format.
// Messages may be printed from several threads at once; those of one thread
// keep their order, and no message is ever split by another.
//
// Where the platform's output is a stream (standard error, a file), messages
// are gathered and written in large pieces: when the buffer is full and at
// the end of every exported call (CCall), so that nothing waits between calls.
class C_Debug {
 public:
  // The process-wide channel, created on first use (the module creates it as
  // it loads) and freed by ReleaseInstance when the module is unloaded.
  static C_Debug& GetInstance();
  // Frees the process-wide channel. Only the module's unload calls it, once
  // no call is inside the library any more.
  static void ReleaseInstance();

  // Whether anyone receives the messages. When not, a caller may skip
  // building them: Print would drop them anyway.
  bool Enabled() const { return sink != nullptr || output.Enabled(); }

  // Passes text (zero-terminated) on. Always true.
  bool Print(const char* text);
  bool Print(const std::string& text) { return Print(text.c_str()); }
  // Passes the size bytes at text on as one message; text holds no zero byte.
  bool Print(const char* text, size_t size);

  // Reads anew where the platform's debug output goes (on Linux the BQX_TRACE
  // setting), after writing what is gathered. Must not run while another
  // thread prints.
  void Configure();

  // The trace of one exported call, while the object lives: it starts with a
  // destination that stalled during an earlier call (whose trace was then
  // dropped) tried again, and ends with everything gathered written.
  class CCall {
   public:
    explicit CCall(C_Debug& trace) : trace(trace) { trace.muted.store(false, std::memory_order_relaxed); }
    ~CCall() { trace.Flush(); }
    CCall(const CCall&) = delete;
    CCall& operator=(const CCall&) = delete;

   private:
    C_Debug& trace;
  };

  // Routes messages to sink (with context) instead of the platform's debug
  // output; a null sink restores the platform's output. Not exported.
  void SetSink(TraceSink sink, void* context);

  C_Debug(const C_Debug&) = delete;
  C_Debug& operator=(const C_Debug&) = delete;
  ~C_Debug();

 private:
  C_Debug() { output.Configure(); }

  // Sends size bytes on to the platform's output: gathered when it is a
  // stream, else at once.
  void Emit(const char* text, size_t size);
  // Writes what is gathered. Never throws.
  void Flush();
  // Writes under the lock; a destination that stalls drops the rest.
  void WriteLocked(const char* text, size_t size);

  TraceSink sink = nullptr;
  void* sinkContext = nullptr;
  platform::CDebugOutput output;

  std::mutex bufferMutex;  // guards buffer and used, and orders the writes
  std::unique_ptr<char[]> buffer;
  size_t used = 0;
  // Set when the destination stalled: the rest of the call's trace is dropped
  // instead of waited for.
  std::atomic<bool> muted{false};
};

#endif  // BQX_TRACE_DEBUG_H
