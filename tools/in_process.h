#ifndef BQX_TOOLS_IN_PROCESS_H
#define BQX_TOOLS_IN_PROCESS_H

#include <cstdio>

#include "trace/debug.h"

namespace tool {

// While a report runs the library's own code in this process, the library's
// trace is dropped; when the object goes, the trace goes where the library
// itself sends it again.
class CDroppedTrace {
 public:
  CDroppedTrace() { C_Debug::GetInstance().SetSink(&Drop, nullptr); }
  ~CDroppedTrace() { C_Debug::GetInstance().SetSink(nullptr, nullptr); }
  CDroppedTrace(const CDroppedTrace&) = delete;
  CDroppedTrace& operator=(const CDroppedTrace&) = delete;

 private:
  static void Drop(void*, const char*) {}
};

// The same, except that with show the trace goes to standard error (the
// report commands' --trace).
class CReportTrace {
 public:
  explicit CReportTrace(bool show) { C_Debug::GetInstance().SetSink(show ? &ToStandardError : &Drop, nullptr); }
  ~CReportTrace() { C_Debug::GetInstance().SetSink(nullptr, nullptr); }
  CReportTrace(const CReportTrace&) = delete;
  CReportTrace& operator=(const CReportTrace&) = delete;

 private:
  static void Drop(void*, const char*) {}
  static void ToStandardError(void*, const char* text) { std::fputs(text, stderr); }
};

}  // namespace tool

#endif  // BQX_TOOLS_IN_PROCESS_H
