#ifndef BQX_ANALYSIS_REPORT_H
#define BQX_ANALYSIS_REPORT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "analysis/batch_reader.h"
#include "analysis/report_side.h"

// The batch report: a batch's figures per side, computed first into an
// SReportResult, then written by one of two renderers (a self-contained HTML
// page, or JSON: tools/report_render.h). The result holds counts and capped
// lists only, so its size is bounded whatever the batch's size.
namespace tool {

// The lists' caps.
constexpr size_t kListedPerGroup = 200;    // cases listed per group of what to look at
constexpr size_t kAnswersShown = 50;       // answers listed per algorithm ID, most frequent first
constexpr size_t kListedPerSide = 4000;    // cases listed per side, all groups together
constexpr size_t kAnswersTracked = 50000;  // distinct answers counted per algorithm ID
constexpr size_t kRecordKept = 4096;       // bytes of a listed record the page holds
constexpr size_t kRecordCut = 72;          // bytes of a listed record shown at first
constexpr size_t kAlgorithmsTracked = 64;  // algorithm IDs with figures of their own

// One case listed for a look.
struct SListedCase {
  uint64_t line = 0;
  int32_t algoId = 0;
  std::string record;  // its first kRecordKept bytes
  uint64_t recordSize = 0;
  std::string outcome;               // explain's outcome line
  std::vector<std::string> details;  // the lines below it
  std::string ties;                  // tied candidates' IDs, ties apart by "; "
  std::string parse;                 // where the parse stopped
  std::string expected;              // failed expectations: the expected answer
  std::string answer;                // the answer given, "-" for none
  std::string moduleAnswer;          // module-disagrees: what the module answers instead
  std::string command;               // the explain command that shows it (empty when the record is cut)
};

// A group of cases to look at: one kind of trouble under one algorithm ID.
struct SLookGroup {
  std::string group;  // "failed-expectation", "module-disagrees", "ambiguous", "nothing-qualified",
                      // "parse-failed" or "not-configured"
  int32_t algoId = 0;
  bool otherIds = false;  // the IDs beyond kAlgorithmsTracked, together
  std::string reason;     // nothing-qualified: the reason's word
  std::string title;
  uint64_t count = 0;
  std::vector<SListedCase> cases;  // the first kListedPerGroup
};

struct SAnswerCount {
  std::string answer;
  uint64_t count = 0;
};

// The counts of a side, and of each algorithm ID on it.
struct SOutcomeCounts {
  uint64_t cases = 0;
  uint64_t kinds[kReportKinds] = {};
  uint64_t passed = 0;
  uint64_t failed = 0;
  uint64_t withoutExpected = 0;
  uint64_t moduleDisagrees = 0;
};

struct SAlgorithmFigures : SOutcomeCounts {
  int32_t algoId = 0;
  std::string className;
  // Coverage: every answer chosen and how often (while fewer than
  // kAnswersTracked are known; later new answers count in untracked).
  std::map<std::string, uint64_t> answerCounts;
  uint64_t untracked = 0;
  // The candidates offered in the records (while fewer than kAnswersTracked
  // are known; later new ones count in offeredUntracked).
  std::set<std::string> offered;
  uint64_t offeredUntracked = 0;
  // Filled by Finish: the most frequent kAnswersShown, and the rest counted.
  std::vector<SAnswerCount> answers;
  uint64_t otherAnswers = 0;      // distinct answers not shown
  uint64_t otherAnswerCases = 0;  // their cases, untracked ones included
  // Filled by Finish: the candidates offered that were never chosen (the
  // first kAnswersShown in order), how many, and of how many offered.
  std::vector<std::string> neverChosen;
  uint64_t neverChosenCount = 0;
  uint64_t offeredCount = 0;
};

struct SSideFigures : SOutcomeCounts {
  std::string side;  // "base" or "against"
  std::string kind;  // "default", "config" or "library"
  std::string module;
  std::string configuration;
  std::map<int32_t, SAlgorithmFigures> algorithms;
  SAlgorithmFigures otherAlgorithms;  // the cases of IDs beyond kAlgorithmsTracked
  std::vector<SLookGroup> look;       // in the order first met; Finish sorts them, failed expectations first
  uint64_t listed = 0;                // cases listed in all groups
};

// A line of the batch that holds no case that can be run.
struct SNotRun {
  uint64_t line = 0;
  std::string problem;
  std::string text;  // its first kRecordKept bytes
};

// One case whose outcome differs between the sides.
struct SChangedCase {
  uint64_t line = 0;
  int32_t algoId = 0;
  std::string record;
  uint64_t recordSize = 0;
  EReportKind before = EReportKind::kChosen;
  EReportKind after = EReportKind::kChosen;
  std::string beforeAnswer;  // "-" for none
  std::string afterAnswer;
  std::string beforeCommand;  // the explain commands of each side (empty when the record is cut)
  std::string afterCommand;
};

struct SReportResult {
  std::string batch;  // the batch file as given, "-" for standard input
  uint64_t lines = 0;
  uint64_t cases = 0;
  std::vector<SSideFigures> sides;  // base, then against when given
  uint64_t notRunCount = 0;
  std::vector<SNotRun> notRun;  // the first kListedPerGroup
  // With two sides: outcomes before (base) against after (against), and the
  // changes of answer as diff counts them.
  uint64_t matrix[kReportKinds][kReportKinds] = {};
  uint64_t changed = 0;  // answer or outcome kind differs
  uint64_t foundToOther = 0;
  uint64_t foundToNone = 0;
  uint64_t noneToFound = 0;
  std::vector<SChangedCase> changes;  // the first kListedPerGroup

  bool Against() const { return sides.size() == 2; }
};

// What a side tells about the case just decided, asked only for cases that
// the report lists.
struct SCaseSource {
  std::function<SSideWords(size_t side)> words;
  std::function<std::string(size_t side)> command;
  std::function<std::string(size_t side)> className;  // of the case's algorithm ID
};

// Adds cases to a result, keeping counts and the capped lists.
class CReportBuilder {
 public:
  explicit CReportBuilder(SReportResult& result) : result(result) {}

  // A case of line under algoId, with its outcome on each side; expected is
  // null when the line gives none ("-" is none).
  void AddCase(uint64_t line, int32_t algoId, const std::string& record, const std::string* expected,
               const SSideOutcome* outcomes, const SCaseSource& source);
  void AddNotRun(uint64_t line, const std::string& problem, const std::string& text);
  // Sorts the answers and the groups; the result is then ready to render.
  void Finish();

 private:
  // One case's part on side s: its counts, and its place in the groups to
  // look at.
  void AddSideCase(size_t s, uint64_t line, int32_t algoId, const std::string& record, const std::string* expected,
                   const SSideOutcome& o, const SCaseSource& source);
  // The figures of algoId on side s, or the side's other IDs' once
  // kAlgorithmsTracked IDs have their own.
  SAlgorithmFigures& Figures(size_t s, int32_t algoId, const SCaseSource& source);
  // The case between the sides: the matrix, the changes of answer, the list.
  void AddChange(uint64_t line, int32_t algoId, const std::string& record, const SSideOutcome& a, const SSideOutcome& b,
                 const SCaseSource& source);
  SLookGroup* Group(SSideFigures& side, const char* group, int32_t algoId, bool otherIds, const std::string& reason,
                    const std::string& title);
  SListedCase* List(SSideFigures& side, SLookGroup& group, uint64_t line, int32_t algoId, const std::string& record);

  SReportResult& result;
  std::map<std::string, size_t> groupIndex[2];
};

// The batch report of reader: every case decided on each of the sideCount
// sides (one or two) and added to result, which is then finished. Each line
// that cannot be run is handed to onNotRun as well; onLine is called before
// each line is looked at (for a progress line). result's sides are set up
// by the caller, one for each side.
void BuildReport(CReportSide* sides, size_t sideCount, CBatchReader& reader, SReportResult& result,
                 const std::function<void(const SBatchCase&)>& onNotRun, const std::function<void()>& onLine);

}  // namespace tool

#endif  // BQX_ANALYSIS_REPORT_H
