#include "trace/debug.h"

#include <cstring>
#include <new>
#include <string>

namespace {

// The channel's owner. A plain atomic pointer: nothing is destroyed behind the
// library's back at exit, and first calls from several threads create one
// channel between them.
std::atomic<C_Debug*> instance{nullptr};

// Large pieces make few writes; a message this long or longer goes on its own.
constexpr size_t kBufferSize = 64 * 1024;

}  // namespace

C_Debug& C_Debug::GetInstance() {
  C_Debug* current = instance.load(std::memory_order_acquire);
  if (current != nullptr) return *current;
  std::unique_ptr<C_Debug> created(new C_Debug());
  if (instance.compare_exchange_strong(current, created.get(), std::memory_order_acq_rel)) {
    return *created.release();
  }
  return *current;  // another thread was first; its channel is the one
}

void C_Debug::ReleaseInstance() { delete instance.exchange(nullptr, std::memory_order_acq_rel); }

C_Debug::~C_Debug() { Flush(); }

bool C_Debug::Print(const char* text) {
  if (sink != nullptr) {
    sink(sinkContext, text);
  } else if (output.Enabled()) {
    Emit(text, std::strlen(text));
  }
  return true;
}

bool C_Debug::Print(const char* text, size_t size) {
  if (sink != nullptr) {
    sink(sinkContext, std::string(text, size).c_str());
  } else if (output.Enabled()) {
    Emit(text, size);
  }
  return true;
}

void C_Debug::Emit(const char* text, size_t size) {
  if (muted.load(std::memory_order_relaxed)) return;
  if (!output.Buffered()) {
    if (output.Write(text, size) == platform::CDebugOutput::kStalled) {
      muted.store(true, std::memory_order_relaxed);
    }
    return;
  }
  std::lock_guard<std::mutex> lock(bufferMutex);
  if (!buffer) buffer.reset(new (std::nothrow) char[kBufferSize]);
  if (buffer && size < kBufferSize) {
    if (used + size > kBufferSize) WriteLocked(buffer.get(), used);
    std::memcpy(buffer.get() + used, text, size);
    used += size;
    return;
  }
  // Too long for the buffer (or no memory for one): what is gathered first,
  // then this message in one piece.
  if (used > 0) WriteLocked(buffer.get(), used);
  WriteLocked(text, size);
}

void C_Debug::WriteLocked(const char* text, size_t size) {
  if (text == buffer.get()) used = 0;
  if (muted.load(std::memory_order_relaxed)) return;
  if (output.Write(text, size) == platform::CDebugOutput::kStalled) {
    muted.store(true, std::memory_order_relaxed);
  }
}

void C_Debug::Flush() {
  try {
    std::lock_guard<std::mutex> lock(bufferMutex);
    if (used > 0) WriteLocked(buffer.get(), used);
  } catch (...) {
    // Locking failed: what is gathered goes with the next piece.
  }
}

void C_Debug::Configure() {
  Flush();
  output.Configure();
}

void C_Debug::SetSink(TraceSink newSink, void* context) {
  sink = newSink;
  sinkContext = newSink != nullptr ? context : nullptr;
}
