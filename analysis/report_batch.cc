// The batch report's run: every case of a batch decided on each side and
// added to the result by its builder (report.cc).

#include <string>

#include "analysis/report.h"

namespace tool {

void BuildReport(CReportSide* sides, size_t sideCount, CBatchReader& reader, SReportResult& result,
                 const std::function<void(const SBatchCase&)>& onNotRun, const std::function<void()>& onLine) {
  CReportBuilder builder(result);
  SBatchCase c;
  SCaseSource source;
  source.words = [sides](size_t s) { return sides[s].Words(); };
  source.className = [sides, &c](size_t s) { return sides[s].ClassName(c.algoId); };
  source.command = [sides, &c](size_t s) { return sides[s].ExplainCommand(c.algoId, c.record); };
  SSideOutcome outcomes[2];
  while (reader.Next(c)) {
    onLine();
    if (!c.error.empty()) {
      onNotRun(c);
      builder.AddNotRun(c.line, c.error, c.text);
      continue;
    }
    for (size_t s = 0; s < sideCount; ++s) sides[s].Decide(c.algoId, c.record, outcomes[s]);
    builder.AddCase(c.line, c.algoId, c.record, c.hasExpected ? &c.expected : nullptr, outcomes, source);
  }
  result.lines = reader.Lines();
  builder.Finish();
}

}  // namespace tool
