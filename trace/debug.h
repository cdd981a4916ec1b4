#ifndef BQX_TRACE_DEBUG_H
#define BQX_TRACE_DEBUG_H

#include <atomic>
#include <string>

#include "platform/platform.h"

// Receives every trace message in place of the platform's debug output.
// Tests and benchmarks install one; the exported functions never do.
using TraceSink = void (*)(void* context, const char* text);

// The library's one trace channel. Every message is passed on unchanged, as
// one piece, in the order written; the text is never used as a format.
// Messages may be printed from several threads at once.
class C_Debug {
 public:
  // The process-wide channel, created on first use (the module creates it as
  // it loads) and freed by ReleaseInstance when the module is unloaded.
  static C_Debug& GetInstance();
  // Frees the process-wide channel. Only the module's unload calls it, once
  // no call is inside the library any more.
  static void ReleaseInstance();

  // Passes text (zero-terminated) on to the sink. Always true.
  bool Print(const char* text);
  bool Print(const std::string& text) { return Print(text.c_str()); }

  // Reads anew where the platform's debug output goes (on Linux the BQX_TRACE
  // setting). Must not run while another thread prints.
  void Configure();

  // Starts the trace of one exported call: a destination that stalled during
  // an earlier call, whose trace was then dropped, is tried again.
  void BeginCall() { muted.store(false, std::memory_order_relaxed); }

  // Routes messages to sink (with context) instead of the platform's debug
  // output; a null sink restores the platform's output. Not exported.
  void SetSink(TraceSink sink, void* context);

  C_Debug(const C_Debug&) = delete;
  C_Debug& operator=(const C_Debug&) = delete;
  ~C_Debug() = default;

 private:
  C_Debug() { output.Configure(); }

  TraceSink sink = nullptr;
  void* sinkContext = nullptr;
  platform::CDebugOutput output;
  // Set when the destination stalled: the rest of the call's trace is dropped
  // instead of waited for.
  std::atomic<bool> muted{false};
};

#endif  // BQX_TRACE_DEBUG_H
