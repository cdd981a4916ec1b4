// ecu-identify [identify]: the ECU variant a host record describes, asked of
// the module loaded by path as a host asks it (analysis/identify.h), one
// record or a batch; this file holds the command's options, usage, exit
// statuses and the writing of its answers.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/batch_reader.h"
#include "analysis/configured.h"
#include "analysis/host.h"
#include "analysis/identify.h"
#include "analysis/module_loader.h"
#include "analysis/setup.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "analysis/explain_report.h"
#include "analysis/json_writer.h"
#include "tools/options.h"

namespace tool {
namespace {

constexpr int32_t kDefaultBufferSize = 256;
constexpr int32_t kMaxBufferSize = 1 << 20;

// Where the tool's own messages go; the library's trace is kept apart.
class CConsole {
 public:
  void Error(const std::string& text) const { Fail(text); }
  // A line of a batch's report (FAIL lines, the summary) on standard error.
  void Report(const std::string& text) const { tool::Report(text); }
  void Out(std::string_view text) const { WriteOut(text); }
};

struct SOptions {
  SGlobals globals;
  std::string recordFile;
  std::string batchFile;
  std::string bufferSizeText;
  bool json = false;
  int32_t bufferSize = kDefaultBufferSize;
  std::vector<std::string> positional;
};

bool ParseIdentifyOptions(const std::vector<std::string>& args, SOptions& options, std::string& error) {
  const SOption table[] = {
      {"--record-file", nullptr, &options.recordFile},
      {"--batch", nullptr, &options.batchFile},
      {"--buffer-size", nullptr, &options.bufferSizeText},
      {"--json", &options.json, nullptr},
  };
  if (!ParseOptions(args, table, options.positional, error)) return false;
  if (!options.bufferSizeText.empty() && (ParseInt32(options.bufferSizeText, options.bufferSize) != ENumber::kOk ||
                                          options.bufferSize < 1 || options.bufferSize > kMaxBufferSize)) {
    error = "buffer size '" + options.bufferSizeText + "' is not a number from 1 to " + std::to_string(kMaxBufferSize);
    return false;
  }
  return true;
}

std::string IdentifyUsage() {
  const std::string name = kToolName;
  return "usage: " + name +
         " [identify] [OPTIONS] ALGO_ID RECORD|-|--record-file FILE\n"
         "       " +
         name +
         " [identify] [OPTIONS] [--json] --batch FILE|-\n"
         "\n"
         "Loads the recognition module as a diagnostic host does, asks it which ECU\n"
         "variant the host record describes and prints the answer ID|name. The\n"
         "record is the argument itself, or read from standard input (-) or FILE;\n"
         "a record read from a file or standard input loses one trailing line end\n"
         "(LF or CR LF).\n"
         "\n"
         "Options:\n"
         "  --record-file FILE  read the record from FILE\n"
         "  --batch FILE|-      run one case a line: ALGO_ID<TAB>RECORD, or\n"
         "                      ALGO_ID<TAB>RECORD<TAB>EXPECTED with EXPECTED the answer\n"
         "                      or - for no variant (an empty EXPECTED is a line that\n"
         "                      cannot be run); a byte-order mark, lines of\n"
         "                      blanks and lines whose first non-blank is # are\n"
         "                      skipped. Standard output is again a batch: each case\n"
         "                      run, with the answer given as EXPECTED; the FAIL lines\n"
         "                      and the summary go to standard error\n"
         "  --json              with --batch: one JSON document a line for each case\n"
         "                      (line, id, kind, answer, expected, outcome, error)\n"
         "  --buffer-size N     size of the answer buffer in bytes (default " +
         std::to_string(kDefaultBufferSize) +
         ")\n"
         "\n" +
         GlobalOptionsText() +
         "\n"
         "Limits: a record, and a line of a batch, of at most " +
         LimitText(kLongestLine) +
         ";\n"
         "a configuration of at most " +
         LimitText(kLongestConfiguration) +
         ".\n"
         "\n"
         "Exit status: 0 a variant was found (batch: no case failed), 1 no variant\n"
         "(batch: a case failed, or no cases), 2 usage or loading error, a file that\n"
         "cannot be read, an algorithm ID that is not configured or an answer longer\n"
         "than the buffer (in a batch these are FAIL lines), or a failed write.\n";
}

std::string_view AnswerOrNone(const SAnswer& answer) { return answer.Found() ? std::string_view(answer.text) : "-"; }

// The explain command line that asks the same question as this run, to be
// typed again as printed: each word as a shell reads it back, on one line
// and as text (a word with a control byte or a byte that is no UTF-8 as
// $'...'), with "--" before a record that would pass for an option. A record
// from standard input needs the same input again, which the hint says.
std::string ExplainCommand(const SOptions& options) {
  const auto word = [](const std::string& text) {
    return ShellWord(text, EscapeBytes(text) == text ? EShellQuoting::kSingleQuotes : EShellQuoting::kOneLine);
  };
  std::string command = std::string(kToolName) + " explain";
  if (!options.globals.library.empty()) command += " --library " + word(options.globals.library);
  if (!options.globals.config.empty()) command += " --config " + word(options.globals.config);
  command += " " + word(options.positional[0]);
  if (!options.recordFile.empty()) return command + " --record-file " + word(options.recordFile);
  const std::string& record = options.positional[1];
  if (record == "-") return command + " - (with the same record on standard input)";
  return command + (IsOptionWord(record) ? " -- " : " ") + word(record);
}

int RunSingle(const CConsole& console, CHost& host, CConfiguredIds& configured, const SOptions& options, int32_t algoId,
              const std::string& record) {
  const int32_t bufferSize = options.bufferSize;
  const SAnswer answer = host.Identify(algoId, record, bufferSize);
  switch (answer.kind) {
    case SAnswer::kFound:
      console.Out(answer.text + "\n");
      return kExitOk;
    case SAnswer::kNone:
      if (!configured.Has(algoId)) {
        console.Error(configured.NotConfiguredText(algoId));
        return kExitError;
      }
      console.Error("no variant found for algorithm ID " + std::to_string(algoId));
      console.Error("see why with: " + ExplainCommand(options));
      return kExitNo;
    case SAnswer::kTooSmall:
      console.Error(TooSmallText(answer, bufferSize));
      return kExitError;
  }
  return kExitError;
}

// One case of a batch as written: on standard output the case again as a
// batch line with the answer just given as its expected answer (so that the
// output read back as a batch passes), or with json one JSON document; a
// failure as a FAIL line on standard error.
void WriteCase(const CConsole& console, const SIdentifiedCase& r, bool json) {
  const SBatchCase& c = *r.source;
  const SAnswer& answer = *r.answer;
  const bool passes = r.error.empty();
  if (json) {
    CJsonWriter w;
    w.BeginObject().Key("line").Number(static_cast<int64_t>(c.line));
    if (c.hasId) w.Key("id").Number(c.algoId);
    w.Key("kind").String(r.kind).Key("answer").StringOrNull(answer.Found(), answer.text);
    w.Key("expected").StringOrNull(c.hasExpected, c.expected);
    w.Key("outcome").String(!passes ? "fail" : c.hasExpected ? "pass" : "run");
    w.Key("error").StringOrNull(!passes, r.error).EndObject();
    console.Out(w.Text());
  } else if (r.ran) {
    console.Out(c.algoIdText);
    console.Out("\t");
    console.Out(c.record);
    console.Out("\t");
    console.Out(AnswerOrNone(answer));
    console.Out("\n");
  }
  if (!passes) console.Report("FAIL line " + std::to_string(c.line) + ": " + r.error);
}

// "N passed, M failed[, K run without an expected answer]", or "K cases run".
std::string SummaryText(const SIdentifyTotals& t) {
  if (t.passed + t.failed == 0) return std::to_string(t.run) + (t.run == 1 ? " case run" : " cases run");
  std::string summary = std::to_string(t.passed) + " passed, " + std::to_string(t.failed) + " failed";
  if (t.run > 0) summary += ", " + std::to_string(t.run) + " run without an expected answer";
  return summary;
}

// One case a line, streamed, each written as it is run; the summary goes to
// standard error.
int RunBatch(const CConsole& console, CHost& host, CConfiguredIds& configured, CBatchReader& reader, int32_t bufferSize,
             bool json) {
  CProgress progress("cases");
  const SIdentifyTotals totals = IdentifyBatch(host, configured, reader, bufferSize, [&](const SIdentifiedCase& r) {
    progress.Step(reader.Lines());
    WriteCase(console, r, json);
  });
  if (!reader.Failure().empty()) return Fail(reader.Failure());
  if (totals.passed + totals.failed + totals.run == 0) {
    console.Error("no cases");
    return kExitNo;
  }
  console.Report(SummaryText(totals));
  return totals.failed > 0 ? kExitNo : kExitOk;
}

}  // namespace

namespace {

int RunIdentify(const SGlobals& globals, const std::vector<std::string>& args) {
  SOptions options;
  options.globals = globals;
  std::string error;
  bool usable = ParseIdentifyOptions(args, options, error);
  const bool batch = !options.batchFile.empty();
  if (usable) {
    if (batch && (!options.positional.empty() || !options.recordFile.empty())) {
      error = "--batch takes no ALGO_ID, RECORD or --record-file";
      usable = false;
    } else if (!batch && options.json) {
      error = "--json goes with --batch";
      usable = false;
    } else if (!batch && options.positional.empty()) {
      error = "missing ALGO_ID and RECORD";
      usable = false;
    } else if (!batch && !options.recordFile.empty() && options.positional.size() != 1) {
      error = "--record-file takes the place of RECORD; give ALGO_ID only";
      usable = false;
    } else if (!batch && options.recordFile.empty() && options.positional.size() != 2) {
      error = options.positional.size() == 1 ? "missing RECORD (or - for standard input)" : "too many arguments";
      usable = false;
    }
  }
  if (!usable) return UsageError(error);

  UseBinaryStandardStreams();
  CTraceGate gate(globals.trace);
  CConsole console;

  // Every argument is checked before the module is touched.
  int32_t algoId = 0;
  std::string input;
  CBatchReader reader;
  if (!batch) {
    if (!ParseAlgoId(options.positional[0], algoId, error)) return Fail(error);
    if (!ReadRecord(options.recordFile.empty() ? options.positional[1] : "", options.recordFile, input, error)) {
      return Fail(error);
    }
  } else if (!reader.Open(options.batchFile, error)) {
    return Fail(error);
  }

  CSetup setup;
  std::string modulePath;
  if (!setup.Resolve(globals, error) || !setup.LoadableModule(modulePath, error)) return Fail(error);
  CHost host;
  if (!host.Load(modulePath, error) || !host.Create(error)) return Fail(setup.InUserTerms(error));
  CConfiguredIds configured(setup.Configuration());
  return batch ? RunBatch(console, host, configured, reader, options.bufferSize, options.json)
               : RunSingle(console, host, configured, options, algoId, input);
}

}  // namespace

const SCommand kIdentifyCommand = {"identify",
                                   "(the default) the ECU variant a host record describes, as ID|name",
                                   IdentifyUsage,
                                   "0 a variant found (batch: no case failed), 1 no variant (batch:\n"
                                   "                a case failed, or no cases), 2 an algorithm ID not configured\n"
                                   "                or an answer longer than the buffer (batch: a FAIL line)\n",
                                   RunIdentify,
                                   false};

}  // namespace tool
