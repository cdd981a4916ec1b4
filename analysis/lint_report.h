#ifndef BQX_TOOLS_LINT_REPORT_H
#define BQX_TOOLS_LINT_REPORT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/algo.h"
#include "analysis/json_writer.h"
#include "analysis/record_text.h"

// The lint report: whether each candidate of a record can ever be chosen
// under an algorithm's rule, judged by its place in the record, and the
// usual silent misses in the candidate data. Computed first (LintRecord),
// then written as text or JSON.
namespace tool {

constexpr size_t kNoPlace = static_cast<size_t>(-1);

// The library's decision checks verdicts while the candidates checked times
// the record's size stays under this: every verdict of a record of a few
// thousand candidates, the first ones of a larger record.
constexpr uint64_t kLintCheckBudget = uint64_t{64} << 20;

// A candidate's verdict, as the JSON's "kind" names it (core/rule_lint.h).
using EKind = bqx::EVerdict;

struct SVerdict {
  EKind kind = EKind::kUnreachable;
  std::vector<SPair> part;  // selectable: the part that chooses it; ties, shadowed: the part tried
  bool hasPart = false;
  std::string why;                // not selectable: why, in words
  size_t duplicateOf = kNoPlace;  // kDuplicate: the place it copies, from 0
  bool checked = false;           // the library's decision was asked about it
};

// What lint found in one record: computed first, then written as text or JSON.
struct SLintResult {
  std::string configuration;
  uint64_t line = 0;  // in a batch
  int32_t algoId = 0;
  std::string className;
  bool neverAnswers = false;
  bool parsed = true;     // false: the record could not be parsed, and has no candidates
  std::string parseText;  // how the parse went, as explain says it
  std::vector<SCandidate> candidates;
  std::vector<SVerdict> verdicts;
  std::vector<std::string> warnings;
  size_t selectable = 0;
  size_t checked = 0;
  bool Clean() const { return parsed && selectable == candidates.size() && warnings.empty(); }
};

// Lints the candidates of record under algo; a record that cannot be
// parsed has a result too, with parsed false and no candidates. checkBudget
// bounds the library's checks (0: none, the index's verdicts alone).
// progress, when given, hears the number of verdicts checked so far, after
// each check.
void LintRecord(bqx::CAlgo* algo, const std::string& record, uint64_t checkBudget, SLintResult& result,
                const std::function<void(uint64_t)>& progress = nullptr);

// The report in words, and as JSON (one line with kInline).
std::string LintText(const SLintResult& result);
std::string LintJson(const SLintResult& result, CJsonWriter::ELayout layout);

// The totals line: "N candidates, N selectable, N never selectable, N warnings".
std::string LintSummary(size_t candidates, size_t selectable, size_t warnings);

}  // namespace tool

#endif  // BQX_TOOLS_LINT_REPORT_H
