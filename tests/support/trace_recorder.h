#ifndef BQX_TESTS_SUPPORT_TRACE_RECORDER_H
#define BQX_TESTS_SUPPORT_TRACE_RECORDER_H

#include <string>
#include <vector>

#include "trace/debug.h"

// Records every trace message, one element per message, while it lives.
class TraceRecorder {
 public:
  TraceRecorder() { bqx::C_Debug::GetInstance().SetSink(&Record, this); }
  ~TraceRecorder() { bqx::C_Debug::GetInstance().SetSink(nullptr, nullptr); }
  TraceRecorder(const TraceRecorder&) = delete;
  TraceRecorder& operator=(const TraceRecorder&) = delete;

  const std::vector<std::string>& Messages() const { return messages; }
  void Reset() { messages.clear(); }

  // All messages joined, as a reader of the debug output sees them.
  std::string Text() const {
    std::string all;
    for (const std::string& m : messages) all += m;
    return all;
  }

 private:
  static void Record(void* self, const char* text) { static_cast<TraceRecorder*>(self)->messages.emplace_back(text); }

  std::vector<std::string> messages;
};

#endif  // BQX_TESTS_SUPPORT_TRACE_RECORDER_H
