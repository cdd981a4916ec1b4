#ifndef BQX_TRACE_DEBUG_H
#define BQX_TRACE_DEBUG_H

#include <string>

// Receives every trace message in place of the platform's debug output.
// Tests and benchmarks install one; the exported functions never do.
using TraceSink = void (*)(void* context, const char* text);

// The library's one trace channel. Every message is passed on unchanged, as
// one piece, in the order written; the text is never used as a format.
class C_Debug {
 public:
  // The process-wide channel, created on first use and destroyed at unload.
  static C_Debug& GetInstance();

  // Passes text (zero-terminated) on to the sink. Always true.
  bool Print(const char* text);
  bool Print(const std::string& text) { return Print(text.c_str()); }

  // Routes messages to sink (with context) instead of the platform's debug
  // output; a null sink restores the platform's output. Not exported.
  void SetSink(TraceSink sink, void* context);

  C_Debug(const C_Debug&) = delete;
  C_Debug& operator=(const C_Debug&) = delete;
  ~C_Debug() = default;

 private:
  C_Debug() = default;

  TraceSink sink = nullptr;
  void* sinkContext = nullptr;
};

#endif  // BQX_TRACE_DEBUG_H
