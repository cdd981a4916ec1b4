#ifndef BQX_ANALYSIS_REPORT_SIDE_H
#define BQX_ANALYSIS_REPORT_SIDE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/side.h"

// The one place where the batch report meets the library: a side (a module
// and its configuration) set up once, and one case of a batch turned into
// that side's outcome. The outcome comes from the decision record of the
// library's own evaluation in this process (as explain's), and the side's
// module is asked the same question as a host asks it, to check the answer.
// Everything else of the report sees only the plain values declared here.
namespace tool {

// The outcome kinds, as explain's outcome.kind names them, in the order the
// report shows them.
enum class EReportKind : uint8_t {
  kChosen,
  kAmbiguous,
  kNothingQualified,
  kParseFailed,
  kNeverAnswers,
  kNotConfigured,
};
constexpr size_t kReportKinds = 6;
const char* ReportKindWord(EReportKind kind);

// One case on one side.
struct SSideOutcome {
  EReportKind kind = EReportKind::kNotConfigured;
  bool found = false;
  std::string answer;       // "ID|name" when found
  std::string reasonKey;    // why nothing qualified, a word for grouping ("no-level"); else empty
  std::string reasonTitle;  // the same in words, the group's heading
  bool moduleAgrees = true;
  std::string moduleAnswer;  // the module's answer ("-" for none) when it does not agree
  // The candidates the rule saw, as "ID|name"; offeredCount of them are
  // meant (the vector keeps its strings from case to case, to be reused).
  std::vector<std::string> offered;
  size_t offeredCount = 0;
};

// The words explain gives for the last case decided: its outcome line and
// the lines below it (ties, nearest candidates), where a parse stopped, the
// tied candidates' IDs.
struct SSideWords {
  std::string outcome;
  std::vector<std::string> details;
  std::string parse;
  std::string ties;
};

class CReportSide {
 public:
  CReportSide();
  ~CReportSide();
  CReportSide(const CReportSide&) = delete;
  CReportSide& operator=(const CReportSide&) = delete;

  // Finds the module and configuration, loads and creates a private copy of
  // the module beside a copy of the configuration (two sides are then two
  // modules to the loader), and walks the configuration in a library session
  // of its own in this process. error says why not, naming the user's files.
  bool SetUp(const SSideRequest& request, std::string& error);

  // The module and configuration as the user knows them (not the copies).
  const std::string& Module() const;
  const std::string& Configuration() const;
  // The class an algorithm ID creates, or empty.
  std::string ClassName(int32_t algoId) const;

  // Decides record under algoId. Valid until the next Decide: Words.
  void Decide(int32_t algoId, const std::string& record, SSideOutcome& outcome);
  SSideWords Words() const;

  // The explain command that shows the case in full on this side (its
  // --library and --config as given), ready to paste into a POSIX shell.
  std::string ExplainCommand(int32_t algoId, const std::string& record) const;

 private:
  struct SState;
  std::unique_ptr<SState> state;
};

}  // namespace tool

#endif  // BQX_ANALYSIS_REPORT_SIDE_H
