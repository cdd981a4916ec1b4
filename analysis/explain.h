#ifndef BQX_ANALYSIS_EXPLAIN_H
#define BQX_ANALYSIS_EXPLAIN_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/session.h"
#include "analysis/setup.h"
#include "analysis/explain_report.h"

// explain: why the library gives its answer for a record. The record is
// recognised in this process by the library's own code, configured from the
// set-up's file, with the rule's decision record filled by the evaluation
// that answers; the set-up's module is then asked the same question as a
// host asks it, to check that the report's answer is the library's.
namespace tool {

// One record under one algorithm ID.
class CExplanation {
 public:
  CExplanation() = default;
  CExplanation(const CExplanation&) = delete;
  CExplanation& operator=(const CExplanation&) = delete;

  // False, with error, when the configuration cannot be read or sets up no
  // algorithm. An ID that is not configured is no error here: the report
  // says so (NotConfigured()).
  bool Run(CSetup& setup, int32_t algoId, const std::string& record, std::string& error);

  // Valid while this object lives: the report points into its session's
  // parsed record.
  const SExplainReport& Report() const { return report; }
  // The words for an ID that is not configured; empty when it is.
  const std::string& NotConfigured() const { return notConfigured; }

 private:
  std::unique_ptr<CSession> session;
  SExplainReport report;
  std::string notConfigured;
};

// A record under one of the configured IDs, for explain --all.
struct SExplainRow {
  int32_t algoId = 0;
  std::string className;
  std::string kind;
  std::string outcome;
  bool found = false;
  std::string answer;
  std::string checkProblem;  // empty when the module gives the same answer
};

// The record under every configured ID once, in the configuration's order
// (the object a host reaches under an ID is the first one configured with
// it), each checked against the set-up's module. False, with error, when the
// configuration cannot be read or sets up nothing, or the module cannot be
// loaded.
bool ExplainAll(CSetup& setup, const std::string& record, std::vector<SExplainRow>& rows, std::string& error);

}  // namespace tool

#endif  // BQX_ANALYSIS_EXPLAIN_H
