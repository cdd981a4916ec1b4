#include "trace/debug.h"

#include <cstring>
#include <memory>

namespace {

// The channel's owner. A plain atomic pointer: nothing is destroyed behind the
// library's back at exit, and first calls from several threads create one
// channel between them.
std::atomic<C_Debug*> instance{nullptr};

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

bool C_Debug::Print(const char* text) {
  if (sink != nullptr) {
    sink(sinkContext, text);
  } else if (output.Enabled() && !muted.load(std::memory_order_relaxed)) {
    if (output.Write(text, std::strlen(text)) == platform::CDebugOutput::kStalled) {
      muted.store(true, std::memory_order_relaxed);
    }
  }
  return true;
}

void C_Debug::Configure() { output.Configure(); }

void C_Debug::SetSink(TraceSink newSink, void* context) {
  sink = newSink;
  sinkContext = newSink != nullptr ? context : nullptr;
}
