// ecu-identify lint: the lint report (tools/lint_report.h) of a record, or
// of each record of a batch, under the configured algorithms.

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/batch_reader.h"
#include "analysis/lint.h"
#include "analysis/session.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "analysis/lint_report.h"
#include "tools/options.h"

using bqx::CAlgo;

namespace tool {

namespace {

// Turns the arguments of the lint command into written reports and an exit status; the judging
// itself happens in LintRecord and LintBatch. RunLint checks the command line, takes in the record
// or opens the batch, and only then resolves the configuration and loads the session. Control then
// passes to RunLintOne or RunLintBatch, which both rely on that loaded session and choose between
// text and JSON. A failure on the way returns at once, so no report is begun.
std::string LintUsage() {
  const std::string name = kToolName;
  return "usage: " + name +
         " lint [OPTIONS] [--json] ALGO_ID RECORD|-|--record-file FILE\n"
         "       " +
         name +
         " lint [OPTIONS] [--json] --batch FILE|-\n"
         "\n"
         "Looks at the record's candidates under the algorithm's rule, each by its\n"
         "place: which can never be chosen and why (a duplicate of an earlier\n"
         "candidate, expectations that can never agree, a tie, a candidate that\n"
         "comes first), the smallest identification part that chooses each of the\n"
         "others (checked by the library's own decision), and values or names that\n"
         "differ only in letter case, blanks or hex spelling. A batch names its\n"
         "algorithm ID on each line (ALGO_ID<TAB>RECORD); with --json, one document\n"
         "a line, each with its line number.\n"
         "\n"
         "Options:\n"
         "  --record-file FILE  read the record from FILE\n"
         "  --batch FILE|-      lint each record of a batch\n"
         "  --json              write the report as JSON\n"
         "\n" +
         GlobalOptionsText() +
         "\n"
         "A record that cannot be parsed has a report that says so (with --json,\n"
         "parse.ok false).\n"
         "\n"
         "Exit status: 0 every candidate can be chosen and nothing is warned, 1\n"
         "otherwise (a record that cannot be parsed among them), or no cases, 2\n"
         "usage or loading error, a file that cannot be read, a configuration that\n"
         "sets up no algorithm, an algorithm ID that is not configured (batch: a line\n"
         "that cannot be run), or a failed write.\n";
}

// One record under algoId.
int RunLintOne(const CSession& session, int32_t algoId, const std::string& record, bool json) {
  CAlgo* algo = session.Find(algoId);
  if (algo == nullptr) return Fail(session.NotConfiguredText(algoId));
  SLintResult result;
  result.configuration = session.Configuration();
  CProgress progress("verdicts checked by the library");
  // The budget is measured against the length of the candidates' text, with at least 16 checks: a
  // budget of 100000 allows 100 checks for 1000 bytes of candidates, while 50000 bytes would allow
  // 2 and so get 16.
  LintRecord(algo, record, kLintCheckBudget, result, [&progress](uint64_t done) { progress.Tick(done); });
  WriteOut(json ? LintJson(result, CJsonWriter::kLines) : LintText(result));
  return result.Clean() ? kExitOk : kExitNo;
}

// Each record of a batch, under the ID its line names.
int RunLintBatch(const CSession& session, CBatchReader& reader, bool json) {
  // Each record's report is headed by its line, and the totals close it.
  // With --json, one document a line, carrying its line number.
  const auto where = [](uint64_t line) { return "line " + std::to_string(line) + ": "; };
  CProgress progress("records");
  // The callbacks return nothing, so none of them can stop the batch. The status that Fail returns
  // for a bad line is dropped here; such lines reach the exit status through totals.errors.
  const SLintTotals totals = LintBatch(
      session, reader,
      [&](const SLintResult& result) {
        // The line prefix belongs to the text branch only, since LintJson writes the line number
        // as a key of its own.
        WriteOut(json ? LintJson(result, CJsonWriter::kInline) : where(result.line) + LintText(result));
      },
      [&](uint64_t line, const std::string& why) { Fail(where(line) + why); },
      [&](uint64_t lines, bool slow) {
        if (slow) {
          progress.Tick(lines);
        } else {
          progress.Step(lines);
        }
      });
  // Comes before the totals, so that a batch whose reading broke off ends as a failure and not
  // with a summary that looks complete.
  if (!reader.Failure().empty()) return Fail(reader.Failure());
  // Errors count as cases: two bad lines and no record give 0 + 2, which skips this branch and
  // ends in kExitError below.
  if (totals.records + totals.errors == 0) {
    Fail("no cases");
    return kExitNo;
  }
  // Left out with --json, where a closing text line would not be a document. LintSummary brings
  // its own line end.
  if (!json) {
    WriteOut(std::to_string(totals.records) + " records" +
             (totals.notParsed > 0 ? " (" + std::to_string(totals.notParsed) + " not parsed)" : std::string()) + ": " +
             LintSummary(totals.candidates, totals.selectable, totals.warnings));
  }
  // Lines that could not be run outrank findings, so this test must stay ahead of the next one.
  if (totals.errors > 0) return kExitError;
  // notParsed needs its own test: a record without candidates adds nothing to either count, and 0
  // == 0 would pass.
  return totals.selectable == totals.candidates && totals.warnings == 0 && totals.notParsed == 0 ? kExitOk : kExitNo;
}

int RunLint(const SGlobals& globals, const std::vector<std::string>& args) {
  std::string recordFile;
  std::string batchFile;
  bool json = false;
  std::vector<std::string> positional;
  const SOption options[] = {
      {"--record-file", nullptr, &recordFile},
      {"--batch", nullptr, &batchFile},
      {"--json", &json, nullptr},
  };
  std::string error;
  if (!ParseOptions(args, options, positional, error)) return UsageError(error, "lint");
  // Only the text is looked at, so an empty --batch value counts as no batch.
  const bool batch = !batchFile.empty();
  // Each line of a batch names its own ID.
  if (batch ? (!positional.empty() || !recordFile.empty()) : positional.size() != (recordFile.empty() ? 2u : 1u)) {
    return UsageError("lint takes ALGO_ID and RECORD (or - or --record-file FILE), or --batch FILE", "lint");
  }
  int32_t algoId = 0;
  std::string record;
  // The count check above makes these indexes valid: positional[1] is read only without
  // --record-file, when exactly two arguments were given.
  if (!batch && (!ParseAlgoId(positional[0], algoId, error) ||
                 !ReadRecord(recordFile.empty() ? positional[1] : "", recordFile, record, error))) {
    return Fail(error);
  }
  CBatchReader reader;
  if (batch && !reader.Open(batchFile, error)) return Fail(error);
  CSetup setup;
  if (!setup.Resolve(globals, error)) return Fail(error);
  CSession session(globals.trace);
  if (!session.Load(setup.Configuration(), error)) return Fail("no algorithm configured: " + error);
  // Loading can succeed and still set up no algorithm, which is reported apart from a failed load.
  if (!session.Configured()) return Fail(session.NothingConfiguredText());

  return batch ? RunLintBatch(session, reader, json) : RunLintOne(session, algoId, record, json);
}

}  // namespace

// LintUsage and RunLint are local to this file; other code reaches them through this entry.
const SCommand kLintCommand = {"lint",
                               "which candidates of a record can never be chosen, and silent misses",
                               LintUsage,
                               "0 every candidate can be chosen and nothing is warned, 1\n"
                               "                otherwise (also a record that cannot be parsed), or no cases,\n"
                               "                2 the algorithm ID is not configured (batch: a line that\n"
                               "                cannot be run)\n",
                               RunLint,
                               false};

}  // namespace tool
