#ifndef BQX_TOOLS_REPORT_RENDER_H
#define BQX_TOOLS_REPORT_RENDER_H

#include <string>

#include "analysis/report.h"

// The batch report's renderers over its result (analysis/report.h).
namespace tool {

// A self-contained HTML page.
std::string ReportHtml(const SReportResult& result);
// The same figures as JSON.
std::string ReportJson(const SReportResult& result);

}  // namespace tool

#endif  // BQX_TOOLS_REPORT_RENDER_H
