#ifndef BQX_TOOLS_EXPLAIN_REPORT_H
#define BQX_TOOLS_EXPLAIN_REPORT_H

#include <cstdint>
#include <string>

#include "core/algo.h"
#include "core/decision.h"

namespace tool {

// The explain report: the decision record of the library's own evaluation,
// with what the tool adds around it. algo and decision point into the
// algorithm's parsed lists, so the report is written before its next parse.
struct SExplainReport {
  std::string configuration;
  std::string module;
  int32_t algoId = 0;
  const bqx::CAlgo* algo = nullptr;  // null when the ID is not configured
  std::string className;
  bool recordEmpty = false;
  bqx::SDecision decision;
  bool found = false;
  std::string answer;
  bool checked = false;
  std::string checkProblem;  // empty when the module gave the same answer
};

// How every text report shows a name or a value, and every message of the
// tool a file name or its own words (core/rule.h).
using bqx::Escape;
using bqx::EscapeBytes;
using bqx::Quote;

// Runs the recognition of record on algo (null: the ID is not configured)
// and fills the report's decision and answer; the other fields are the
// caller's.
void ExplainRecord(bqx::CAlgo* algo, const std::string& record, SExplainReport& report);

// The report in words, and as JSON for other tools.
std::string ExplainText(const SExplainReport& report);
std::string ExplainJson(const SExplainReport& report);

// How the parse went, in words: "ok", "failed: ..." or where the record
// ended (the text of the JSON's parse).
std::string ExplainParseText(const SExplainReport& report);

// The report's outcome in one line, and its kind as the JSON names it
// ("chosen", "ambiguous", "nothing-qualified", ...): what explain --all shows
// for each algorithm.
std::string ExplainOutcomeLine(const SExplainReport& report);
std::string ExplainOutcomeKind(const SExplainReport& report);

}  // namespace tool

#endif  // BQX_TOOLS_EXPLAIN_REPORT_H
