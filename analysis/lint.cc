/*
 * Drives a batch through LintRecord one line at a time, sending each line to either onRecord or
 * onError and adding up the totals. A bad line does not stop the batch.
 */
#include "analysis/lint.h"

namespace tool {

SLintTotals LintBatch(const CSession& session, CBatchReader& reader,
                      const std::function<void(const SLintResult&)>& onRecord,
                      const std::function<void(uint64_t line, const std::string& error)>& onError,
                      const std::function<void(uint64_t lines, bool slow)>& onProgress) {
  SLintTotals totals;
  SBatchCase c;
  std::string error;
  while (reader.Next(c)) {
    onProgress(reader.Lines(), false);
    bqx::CAlgo* algo = nullptr;
    error = c.error;
    // The ID is looked up only when the reader reported no error, so past the check below algo is
    // not null.
    if (error.empty() && (algo = session.Find(c.algoId)) == nullptr) error = session.NotConfiguredText(c.algoId);
    // Made anew for each line, because LintRecord appends to its candidates.
    SLintResult result;
    result.configuration = session.Configuration();
    result.line = c.line;
    if (!error.empty()) {
      onError(c.line, error);
      ++totals.errors;
      continue;
    }
    // The callback's own count of checks is dropped; progress is told in batch lines.
    LintRecord(algo, c.record, kLintCheckBudget, result,
               [&onProgress, &reader](uint64_t) { onProgress(reader.Lines(), true); });
    ++totals.records;
    totals.notParsed += result.parsed ? 0 : 1;
    onRecord(result);
    totals.candidates += result.candidates.size();
    totals.selectable += result.selectable;
    totals.warnings += result.warnings.size();
  }
  return totals;
}

}  // namespace tool
