#ifndef BQX_ANALYSIS_LINT_H
#define BQX_ANALYSIS_LINT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "analysis/batch_reader.h"
#include "analysis/session.h"
#include "analysis/lint_report.h"

// lint over a batch: each record of a batch linted under the algorithm its
// line names, in a session of the library's own code.
namespace tool {

struct SLintTotals {
  size_t records = 0;    // linted
  size_t notParsed = 0;  // of them, records that could not be parsed
  size_t errors = 0;     // lines that could not be run, or name an ID that is not configured
  size_t candidates = 0;
  size_t selectable = 0;
  size_t warnings = 0;
};

// Lints every case of reader under session's algorithms, handing each
// record's result to onRecord and each line that cannot be linted (with why)
// to onError, in batch order. onProgress is called with the lines read
// before each line is looked at, and with slow true while a record's
// verdicts are checked (steps that each take a while).
SLintTotals LintBatch(const CSession& session, CBatchReader& reader,
                      const std::function<void(const SLintResult&)>& onRecord,
                      const std::function<void(uint64_t line, const std::string& error)>& onError,
                      const std::function<void(uint64_t lines, bool slow)>& onProgress);

}  // namespace tool

#endif  // BQX_ANALYSIS_LINT_H
