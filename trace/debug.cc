#include "trace/debug.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <new>
#include <string>

#include "platform/process_wide.h"

namespace bqx {

C_Debug& C_Debug::CreateInstance() {
  return platform::TProcessWide<C_Debug>::Get([] { return new C_Debug(); });
}

void C_Debug::ReleaseInstance() { platform::TProcessWide<C_Debug>::Release(); }

void C_Debug::AbandonInstance() { platform::TProcessWide<C_Debug>::Abandon(); }

C_Debug::~C_Debug() = default;

namespace {

// The exported call running on this thread whose messages are gathered, if
// any. A plain pointer, so a thread's exit has nothing to destroy; set only
// where the output is a stream (never on Windows).
thread_local C_Debug::CCall* currentCall = nullptr;

}  // namespace

bool C_Debug::Print(const char* text) {
  if (sink != nullptr) {
    sink(sinkContext, text);
  } else if (output.Enabled()) {
    Print(text, std::strlen(text));
  }
  return true;
}

bool C_Debug::Print(const char* text, size_t size) {
  if (sink != nullptr) {
    sink(sinkContext, std::string(text, size).c_str());
  } else if (output.Enabled()) {
    CCall* call = GatheringCall();
    if (call != nullptr) {
      call->Add(text, size);
    } else {
      Write(text, size);
    }
  }
  return true;
}

C_Debug::CCall* C_Debug::GatheringCall() const {
  if (sink != nullptr || !output.Enabled() || !output.Buffered()) return nullptr;
  return currentCall;
}

bool C_Debug::Write(const char* text, size_t size) {
  platform::CLocked lock(writeMutex);
  long waitLeft = kWaitMilliseconds;
  return WriteLocked(text, size, waitLeft);
}

namespace {

long MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace

bool C_Debug::WriteLocked(const char* text, size_t size, long& waitLeft) {
  const auto start = std::chrono::steady_clock::now();
  output.LimitWait(waitLeft > 0 ? waitLeft : 0);
  const bool written = output.Write(text, size) != platform::CDebugOutput::kStalled;
  waitLeft -= MillisecondsSince(start);
  return written;
}

void C_Debug::Configure() { output.Configure(); }

void C_Debug::SetSink(TraceSink newSink, void* context) {
  sink = newSink;
  sinkContext = newSink != nullptr ? context : nullptr;
}

C_Debug::CCall::CCall(C_Debug& channel) : trace(channel), outer(nullptr), waitLeft(kWaitMilliseconds) {
  if (trace.sink != nullptr || !trace.output.Enabled() || !trace.output.Buffered()) return;
  // Without memory for the buffer each message is written on its own.
  buffer.reset(new (std::nothrow) char[kCapacity]);
  registered = true;
  outer = currentCall;
  currentCall = this;
}

C_Debug::CCall::~CCall() {
  if (!registered) return;
  Flush();
  if (holding) trace.writeMutex.Unlock();
  currentCall = outer;
}

void C_Debug::CCall::AddSlowly(const char* text, size_t size) {
  if (muted) return;
  Flush();
  if (muted) return;
  if (buffer && size <= kCapacity) {
    std::memcpy(buffer.get() + used, text, size);
    used += size;
    LineMayEnd();
    return;
  }
  // Longer than the buffer (or no buffer): this in one piece, after what
  // was gathered, the line kept whole.
  WritePart(text, size, text[size - 1] != '\n');
}

void C_Debug::CCall::LineMayEnd() {
  if (used > 0 && buffer[used - 1] == '\n' && (used >= kBufferSize || holding)) Flush();
}

void C_Debug::CCall::Flush() {
  if (used > 0) WritePart(buffer.get(), used, buffer[used - 1] != '\n');
  used = 0;
}

void C_Debug::CCall::WritePart(const char* text, size_t size, bool lineOpen) {
  if (muted || size == 0) return;
  if (!holding) {
    // Waiting for another thread's write is waiting too.
    const auto start = std::chrono::steady_clock::now();
    trace.writeMutex.Lock();
    holding = true;
    waitLeft -= MillisecondsSince(start);
  }
  if (!trace.WriteLocked(text, size, waitLeft)) muted = true;
  if (!lineOpen || muted) {
    trace.writeMutex.Unlock();
    holding = false;
  }
}

}  // namespace bqx
