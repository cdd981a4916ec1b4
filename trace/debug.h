#ifndef BQX_TRACE_DEBUG_H
#define BQX_TRACE_DEBUG_H

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/process_wide.h"

namespace bqx {

// Receives every trace message in place of the platform's debug output.
// Tests and benchmarks install one; the exported functions never do.
using TraceSink = void (*)(void* context, const char* text);

// The library's one trace channel. Every message is passed on unchanged, as
// one piece, in the order written; the text is never used as a format.
// Messages may be printed from several threads at once; those of one thread
// keep their order, and no message is ever split by another. Within an
// exported call no line (the messages up to a line feed) is either.
//
// Where the platform's output is a stream (standard error, a file), the
// messages of an exported call are gathered and written in large pieces
// (CCall), so that nothing waits between calls.
class C_Debug {
 public:
  // Messages are gathered and written in pieces of about this size; a longer
  // one goes alone.
  static constexpr size_t kBufferSize = 64 * 1024;
  // How long the writes of one call may wait, in all, for a destination that
  // takes nothing.
  static constexpr long kWaitMilliseconds = 1000;

  // The process-wide channel, created on first use (the module creates it as
  // it loads) and freed by ReleaseInstance when the module is unloaded.
  static C_Debug& GetInstance() {
    C_Debug* const current = platform::TProcessWide<C_Debug>::Current();
    return current != nullptr ? *current : CreateInstance();
  }
  // Frees the process-wide channel. Only the module's unload calls it, once
  // no call is inside the library any more.
  static void ReleaseInstance();

  // Whether anyone receives the messages. When not, a caller may skip
  // building them: Print would drop them anyway.
  bool Enabled() const { return sink != nullptr || output.Enabled(); }

  // Whether each lookup's trace ends with a line of what the host passed and
  // got back (BQX_TRACE_CALLS=1, read where the destination is). Meaningful
  // only while Enabled.
  bool CallLines() const { return output.CallLines(); }

  // Passes text (zero-terminated) on. Always true.
  bool Print(const char* text);
  bool Print(const std::string& text) { return Print(text.c_str()); }
  // Passes the size bytes at text on as one message; text holds no zero byte.
  bool Print(const char* text, size_t size);

  // Reads anew where the platform's debug output goes (on Linux the BQX_TRACE
  // setting). Must not run while another thread prints.
  void Configure();

  // The trace of one exported call on this thread, while the object lives.
  // Where the output is a stream, the call's messages are gathered in a
  // buffer of its own and written in pieces of about kBufferSize, each ending
  // a line, the last when the object goes. A line is never split by another
  // thread's: while a line longer than the buffer is written in parts, the
  // call holds the channel's write lock until the line's end. In all, the
  // call's writes wait at most about a second for a destination that takes
  // nothing (kWaitMilliseconds); a destination that stalls loses the rest of
  // the call's trace.
  class CCall {
   public:
    explicit CCall(C_Debug& trace);
    ~CCall();
    CCall(const CCall&) = delete;
    CCall& operator=(const CCall&) = delete;

    // Takes one message of this call.
    void Add(const char* text, size_t size) {
      if (buffer && used + size <= kCapacity) {
        std::memcpy(buffer.get() + used, text, size);
        used += size;
        if (used >= kBufferSize || holding) LineMayEnd();
      } else {
        AddSlowly(text, size);
      }
    }

   private:
    friend class C_Debug;
    // The buffer: a piece, and room for one more message shorter than a piece.
    static constexpr size_t kCapacity = 2 * kBufferSize;
    void AddSlowly(const char* text, size_t size);
    // Writes what is gathered once it ends a line and is a piece long (or the
    // call holds the write lock for that line).
    void LineMayEnd();
    // Writes what is gathered; a line it leaves open keeps the write lock.
    void Flush();
    void WritePart(const char* text, size_t size, bool lineOpen);

    C_Debug& trace;
    CCall* outer;  // the call this one is nested in, if any
    std::unique_ptr<char[]> buffer;
    size_t used = 0;
    bool registered = false;  // the thread's messages come here
    bool muted = false;
    bool holding = false;     // holds the write lock: a line is half written
    long waitLeft;            // milliseconds the writes may still wait
  };
  // Many messages printed from one place, for a trace dump: where the
  // current call gathers its messages, that is looked up once, and each
  // message is built in place there. Begin gives room for one message of at
  // most room bytes (and a zero byte after it); End hands over the message
  // that ends at end.
  class CRun {
   public:
    explicit CRun(C_Debug& trace) : trace(trace), call(trace.GatheringCall()) {}
    CRun(const CRun&) = delete;
    CRun& operator=(const CRun&) = delete;

    char* Begin(size_t room) {
      if (call != nullptr && call->buffer && room < kBufferSize) {
        if (call->used + room >= CCall::kCapacity) call->Flush();
        start = call->buffer.get() + call->used;
        inCall = true;
      } else {
        if (own.size() < room + 1) own.resize(room + 1);
        start = &own[0];
        inCall = false;
      }
      return start;
    }
    void End(char* end) {
      const size_t size = static_cast<size_t>(end - start);
      if (inCall) {
        if (!call->muted) {
          call->used += size;
          if (call->used >= kBufferSize || call->holding) call->LineMayEnd();
        }
      } else {
        *end = '\0';  // so that a sink takes it as it is
        trace.Print(start);
      }
    }
    void Print(const char* text, size_t size) {
      if (call != nullptr) {
        call->Add(text, size);
      } else {
        trace.Print(text, size);
      }
    }

   private:
    C_Debug& trace;
    CCall* call;
    std::string own;  // where a message is built when it is not gathered
    char* start = nullptr;
    bool inCall = false;
  };

  // Routes messages to sink (with context) instead of the platform's debug
  // output; a null sink restores the platform's output. Not exported.
  void SetSink(TraceSink sink, void* context);

  // Around a fork of the process (Linux): the forking thread holds the
  // channel's write lock, so that no write is half done in the child.
  void HoldForFork() { writeMutex.Lock(); }
  void ReleaseAfterFork() { writeMutex.Unlock(); }

  C_Debug(const C_Debug&) = delete;
  C_Debug& operator=(const C_Debug&) = delete;
  ~C_Debug();

 private:
  C_Debug() { output.Configure(); }
  // GetInstance's way when there is no channel yet.
  static C_Debug& CreateInstance();

  // The call on this thread that gathers the messages, or null.
  CCall* GatheringCall() const;
  // Writes size bytes whole, one writer at a time. False when the
  // destination stalled.
  bool Write(const char* text, size_t size);
  // The same with the write lock held by the caller, waiting at most
  // waitLeft milliseconds, which it takes the time it waited from.
  bool WriteLocked(const char* text, size_t size, long& waitLeft);

  TraceSink sink = nullptr;
  void* sinkContext = nullptr;
  platform::CDebugOutput output;
  platform::CMutex writeMutex;  // keeps the pieces of several threads apart
};

}  // namespace bqx

#endif  // BQX_TRACE_DEBUG_H
