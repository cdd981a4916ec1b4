/*
 * Sends each trace message to an installed sink, to the CCall registered on the current thread, or
 * straight to the destination, in that order of preference. A CCall gathers messages in its buffer
 * and hands them over through WritePart for a stream or SendLine where each line is a message;
 * both end in WriteLocked, as Write does for messages outside a call. Callers of WriteLocked must
 * hold writeMutex. A call's lock waits and writes draw on one waitLeft budget, and a stalled write
 * sets muted, which drops what follows.
 */
#include "trace/debug.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <new>
#include <string>

#include "platform/process_wide.h"

namespace bqx {

C_Debug& C_Debug::CreateInstance() {
  // The lambda is written inside a member function, so it may use the private constructor.
  return platform::TProcessWide<C_Debug>::Get([] { return new C_Debug(); });
}

void C_Debug::ReleaseInstance() { platform::TProcessWide<C_Debug>::Release(); }

void C_Debug::AbandonInstance() { platform::TProcessWide<C_Debug>::Abandon(); }

C_Debug::~C_Debug() = default;

bool C_Debug::Print(const char* text) {
  if (sink != nullptr) {
    sink(sinkContext, text);
  } else if (configured) {
    Print(text, std::strlen(text));
  }
  return true;
}

bool C_Debug::Print(const char* text, size_t size) {
  if (sink != nullptr) {
    // A sink gets no length, so the bytes are copied to give them a terminating zero.
    sink(sinkContext, std::string(text, size).c_str());
  } else if (configured) {
    CCall* call = static_cast<CCall*>(platform::ThreadCall());
    if (call != nullptr) {
      call->Add(text, size);
    } else if (DestinationListening()) {
      Write(text, size);
    }
  }
  return true;
}

C_Debug::CCall* C_Debug::GatheringCall() const {
  if (sink != nullptr || !configured) return nullptr;
  return static_cast<CCall*>(platform::ThreadCall());
}

bool C_Debug::ListeningHere() const {
  const CCall* call = static_cast<const CCall*>(platform::ThreadCall());
  // Inside a call the answer comes from muted, so it stays the same until a stall.
  return call != nullptr ? !call->muted : DestinationListening();
}

bool C_Debug::DestinationListening() const { return destination != nullptr || output.Listening(); }

bool C_Debug::MessagePerLine() const {
  return destination != nullptr ? destination->messagePerLine : platform::CDebugOutput::MessagePerLine();
}

namespace {

// Whole milliseconds, rounded down: a write of 0.9 ms costs the budget nothing.
long MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace

bool C_Debug::Write(const char* text, size_t size) {
  platform::CDebugOutput::CConnection connection;
  long waitLeft = kWaitMilliseconds;
  if (!MessagePerLine()) {
    platform::CLocked lock(writeMutex);
    return WriteLocked(connection, text, size, waitLeft);
  }
  try {
    // Copied before the lock is taken, so other writers do not wait for the allocation.
    const std::string message(text, size);  // with the zero byte a message ends in
    platform::CLocked lock(writeMutex);
    return WriteLocked(connection, message.c_str(), size, waitLeft);
  } catch (...) {
    return true;  // no memory for the message: it is lost
  }
}

bool C_Debug::WriteLocked(platform::CDebugOutput::CConnection& connection, const char* text, size_t size,
                          long& waitLeft) {
  const auto start = std::chrono::steady_clock::now();
  // The budget can be negative after a long lock wait: 1000 ms less 1200 ms leaves -200, and the
  // write then gets a limit of 0.
  const long limit = waitLeft > 0 ? waitLeft : 0;
  const bool written =
      (destination != nullptr ? destination->write(destination->context, text, size, limit)
                              : output.Write(connection, text, size, limit)) != platform::CDebugOutput::kStalled;
  waitLeft -= MillisecondsSince(start);
  return written;
}

void C_Debug::Configure() {
  output.Configure();
  configured = destination != nullptr || output.Configured();
}

void C_Debug::SetDestination(const STraceDestination* newDestination) {
  destination = newDestination;
  configured = destination != nullptr || output.Configured();
}

void C_Debug::SetSink(TraceSink newSink, void* context) {
  sink = newSink;
  sinkContext = newSink != nullptr ? context : nullptr;
}

C_Debug::CCall::CCall(C_Debug& channel) : trace(channel), outer(nullptr), waitLeft(kWaitMilliseconds) {
  if (trace.sink != nullptr || !trace.configured) return;
  outer = static_cast<CCall*>(platform::ThreadCall());
  if (!platform::SetThreadCall(this)) return;  // the thread has no place for it: each message goes alone
  registered = true;
  perLine = trace.MessagePerLine();
  // With 0 the size test in Add and CRun::End always passes, so each message is searched for
  // complete lines.
  if (perLine) handOverAt = 0;
  if (!trace.DestinationListening()) {
    // The call stays registered, so its messages come here and are dropped, and Enabled turns
    // false for this thread.
    muted = true;  // nobody listens: the call's trace is lost
    return;
  }
  // Without memory for the buffer each message is written on its own to a
  // stream; where each line is a message, the call's trace is lost.
  buffer.reset(new (std::nothrow) char[kCapacity + 1]);
  if (buffer) {
    capacity = kCapacity;
  } else if (perLine) {
    muted = true;
  }
}

C_Debug::CCall::~CCall() {
  if (!registered) return;
  if (!perLine) {
    Flush();
  } else if (used > 0) {
    SendLine(buffer.get(), used);  // the last line, without its line feed
  }
  // Flush keeps the lock when the last line has no line feed, so it is released here.
  if (holding) trace.writeMutex.Unlock();
  platform::SetThreadCall(outer);
}

void C_Debug::CCall::AddSlowly(const char* text, size_t size) {
  if (muted) return;
  if (perLine) {
    // The line so far and this message together: the buffer grows. Without
    // memory for it the message is lost.
    if (!Grow(used + size)) return;
    std::memcpy(buffer.get() + used, text, size);
    used += size;
    SendLines();
    return;
  }
  Flush();
  // Flush may have just stalled.
  if (muted) return;
  if (buffer && size <= capacity) {
    std::memcpy(buffer.get() + used, text, size);
    used += size;
    LineMayEnd();
    return;
  }
  // Longer than the buffer (or no buffer): this in one piece, after what
  // was gathered, the line kept whole.
  WritePart(text, size, text[size - 1] != '\n');
}

bool C_Debug::CCall::MakeRoom(size_t room) {
  // The extra byte meets the strict used + room < capacity that CRun::Begin tests.
  if (perLine) return Grow(used + room + 1);
  Flush();
  return true;
}

bool C_Debug::CCall::Grow(size_t size) {
  if (size <= capacity) return true;
  if (!buffer) return false;
  // At least doubling keeps repeated copying rare: from 131072, a need of 131200 gives 262144,
  // while a need of 300000 gives exactly that.
  const size_t grown = size > 2 * capacity ? size : 2 * capacity;
  std::unique_ptr<char[]> larger(new (std::nothrow) char[grown + 1]);
  if (!larger) return false;
  std::memcpy(larger.get(), buffer.get(), used);
  buffer.swap(larger);
  capacity = grown;
  return true;
}

void C_Debug::CCall::LineMayEnd() {
  if (perLine) {
    // Only the last byte gathered is looked at: 70000 bytes ending inside a line stay until a
    // message ends in a line feed or the buffer is full. While the lock is held, even a short end
    // of line goes at once, to free it.
    SendLines();
  } else if (used > 0 && buffer[used - 1] == '\n' && (used >= kBufferSize || holding)) {
    Flush();
  }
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
  if (!trace.WriteLocked(connection, text, size, waitLeft)) muted = true;
  // A stall releases the lock even in the middle of a line, so that other threads can go on.
  if (!lineOpen || muted) {
    trace.writeMutex.Unlock();
    holding = false;
  }
}

void C_Debug::CCall::SendLines() {
  char* const data = buffer.get();
  size_t start = 0;
  while (!muted) {
    // The search resumes at scanned. With "ab\ncd" gathered, "ab\n" is sent, "cd" moves to the
    // front and used and scanned become 2; a following "e\n" is searched from offset 2.
    const void* feed = std::memchr(data + scanned, '\n', used - scanned);
    if (feed == nullptr) break;
    const size_t end = static_cast<size_t>(static_cast<const char*>(feed) - data) + 1;
    SendLine(data + start, end - start);
    start = scanned = end;
  }
  if (muted) {
    used = 0;
    scanned = 0;
    return;
  }
  if (start > 0) {
    std::memmove(data, data + start, used - start);
    used -= start;
  }
  scanned = used;
}

void C_Debug::CCall::SendLine(char* text, size_t size) {
  if (muted || size == 0) return;
  // This byte may already be the first of the next line, so it is put back after the write. The
  // buffer's one byte beyond capacity keeps the index valid when it is full.
  const char kept = text[size];  // the byte after the line, in the buffer
  text[size] = '\0';
  const auto start = std::chrono::steady_clock::now();
  trace.writeMutex.Lock();
  waitLeft -= MillisecondsSince(start);
  if (!trace.WriteLocked(connection, text, size, waitLeft)) muted = true;
  trace.writeMutex.Unlock();
  text[size] = kept;
}

}  // namespace bqx
