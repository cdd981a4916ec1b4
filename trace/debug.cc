#include "trace/debug.h"

#include <memory>

#include "platform/platform.h"

C_Debug& C_Debug::GetInstance() {
  // Function-local owner: created with the first message, destroyed at unload.
  static std::unique_ptr<C_Debug> instance;
  if (!instance) instance.reset(new C_Debug());
  return *instance;
}

bool C_Debug::Print(const char* text) {
  if (sink != nullptr) {
    sink(sinkContext, text);
  } else {
    platform::DebugOutput(text);
  }
  return true;
}

void C_Debug::SetSink(TraceSink newSink, void* context) {
  sink = newSink;
  sinkContext = newSink != nullptr ? context : nullptr;
}
