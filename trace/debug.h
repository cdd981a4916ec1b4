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

// A destination in place of the platform's debug output that receives what
// the trace gathers exactly as the platform's would: either the pieces of a
// stream or one message per line (text[size] is then a zero byte), each
// write with the milliseconds it may wait. Tests run the gathering of both
// systems against one; the exported functions never install one.
struct STraceDestination {
  bool messagePerLine;
  platform::CDebugOutput::EWrite (*write)(void* context, const char* text, size_t size, long waitMilliseconds);
  void* context;
};

// The library's one trace channel. Every message is passed on unchanged, as
// one piece, in the order written; the text is never used as a format.
// Messages may be printed from several threads at once; those of one thread
// keep their order, and no message is ever split by another. Within an
// exported call no line (the messages up to a line feed) is either.
//
// The messages of an exported call are gathered here (CCall), on every
// system, and handed to the platform's debug output in the pieces it takes:
// where it is a stream (standard error, a file), large pieces that end a
// line, so that nothing waits between calls; where it takes each line as a
// message (a debugger, a debug-output viewer), one line at a time.
class C_Debug {
 public:
  // Messages are gathered and written to a stream in pieces of about this
  // size; a longer one goes alone.
  static constexpr size_t kBufferSize = 64 * 1024;
  // How long the writes of one call (or one message outside a call) may
  // wait, in all, for a destination that takes nothing.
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
  // building them: Print would drop them anyway. Inside a call, whether
  // anyone listened as it began and its trace has not stalled since.
  bool Enabled() const { return sink != nullptr || (configured && ListeningHere()); }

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
  // Whether anyone listens is asked once, as it begins: when nobody does, the
  // call's trace is lost. The call's messages are gathered in a buffer of its
  // own. To a stream they are written in pieces of about kBufferSize, each
  // ending a line, the last when the object goes; a line is never split by
  // another thread's: while a line longer than the buffer is written in
  // parts, the call holds the channel's write lock until the line's end.
  // Where each line is a message, every line goes as soon as it is complete
  // (the buffer grows for a long one), and the last, when it does not end in
  // a line feed, when the object goes. In all, the call's writes wait at most
  // kWaitMilliseconds for a destination that takes nothing; a destination
  // that stalls loses the rest of the call's trace.
  class CCall {
   public:
    explicit CCall(C_Debug& trace);
    ~CCall();
    CCall(const CCall&) = delete;
    CCall& operator=(const CCall&) = delete;

    // Takes one message of this call.
    void Add(const char* text, size_t size) {
      if (buffer && used + size <= capacity) {
        std::memcpy(buffer.get() + used, text, size);
        used += size;
        if (used >= handOverAt || holding) LineMayEnd();
      } else {
        AddSlowly(text, size);
      }
    }

   private:
    friend class C_Debug;
    // The buffer at first: a piece, and room for one more message shorter
    // than a piece (and a zero byte after all).
    static constexpr size_t kCapacity = 2 * kBufferSize;
    void AddSlowly(const char* text, size_t size);
    // Room for a message of room bytes (less than a piece) after what is
    // gathered: to a stream by writing that, otherwise by growing the
    // buffer. False when there is none.
    bool MakeRoom(size_t room);
    // Hands over what is gathered as far as it may go now: to a stream once
    // it ends a line and is a piece long (or the call holds the write lock
    // for that line); as messages every complete line.
    void LineMayEnd();
    // Writes what is gathered to a stream; a line it leaves open keeps the
    // write lock.
    void Flush();
    void WritePart(const char* text, size_t size, bool lineOpen);
    // Sends each complete line gathered as a message of its own.
    void SendLines();
    // One message of the size bytes at text, which is in the buffer.
    void SendLine(char* text, size_t size);
    // A buffer of at least size bytes (and a zero byte), holding what is
    // gathered. False when there is no memory for it.
    bool Grow(size_t size);

    C_Debug& trace;
    CCall* outer;                    // the call this one is nested in, if any
    std::unique_ptr<char[]> buffer;  // capacity bytes and one more
    size_t capacity = 0;
    size_t used = 0;
    size_t handOverAt = kBufferSize;  // LineMayEnd looks once this much is gathered
    size_t scanned = 0;               // as messages: the bytes gathered known to hold no line feed
    bool perLine = false;             // each line goes as a message of its own
    bool registered = false;          // the thread's messages come here
    bool muted = false;
    bool holding = false;  // holds the write lock: a line is half written
    long waitLeft;         // milliseconds the writes may still wait
    platform::CDebugOutput::CConnection connection;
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
      if (call != nullptr && call->buffer && room < kBufferSize &&
          (call->used + room < call->capacity || call->MakeRoom(room))) {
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
          if (call->used >= call->handOverAt || call->holding) call->LineMayEnd();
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
  // Sends the gathered trace to destination (which must outlive its use)
  // instead of the platform's debug output, which a null destination
  // restores. Must not run while another thread prints. Not exported.
  void SetDestination(const STraceDestination* destination);

  // In the child of a fork (Linux), where the forking thread is the only
  // thread: whether no write was under way at the fork, so that the channel
  // can go on as it is. AbandonInstance, where one was: forgets the channel
  // without touching it; the next use creates a new one, configured anew.
  bool WholeInChild() {
    if (!writeMutex.TryLock()) return false;
    writeMutex.Unlock();
    return true;
  }
  static void AbandonInstance();

  C_Debug(const C_Debug&) = delete;
  C_Debug& operator=(const C_Debug&) = delete;
  ~C_Debug();

 private:
  C_Debug() { Configure(); }
  // GetInstance's way when there is no channel yet.
  static C_Debug& CreateInstance();

  // The call on this thread that gathers the messages, or null.
  CCall* GatheringCall() const;
  // Whether the destination takes each line as a message of its own.
  bool MessagePerLine() const;
  // Enabled once a destination is configured: in a call whether it listens,
  // outside one whether the destination does.
  bool ListeningHere() const;
  // Whether the destination takes messages now.
  bool DestinationListening() const;
  // Writes size bytes whole outside a call, one writer at a time, as one
  // message where each is one. False when the destination stalled.
  bool Write(const char* text, size_t size);
  // One write with the write lock held by the caller, waiting at most
  // waitLeft milliseconds, which it takes the time it waited from. False
  // when the destination stalled.
  bool WriteLocked(platform::CDebugOutput::CConnection& connection, const char* text, size_t size, long& waitLeft);

  TraceSink sink = nullptr;
  void* sinkContext = nullptr;
  platform::CDebugOutput output;
  const STraceDestination* destination = nullptr;  // in place of output
  bool configured = false;                         // output or destination is there
  platform::CMutex writeMutex;                     // keeps the pieces of several threads apart
};

}  // namespace bqx

#endif  // BQX_TRACE_DEBUG_H
