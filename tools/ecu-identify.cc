// ecu-identify: a host program on the command line. It loads the recognition
// module by path, looks up its three exports by name and asks it which ECU
// variant a host record describes, exactly as a diagnostic host does. It
// knows the library only through the public header.

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "brundelquaxite.h"
#include "analysis/batch_reader.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "analysis/configured.h"
#include "analysis/host.h"
#include "tools/json_writer.h"
#include "analysis/module_loader.h"
#include "tools/options.h"
#include "analysis/setup.h"

#ifndef BQX_TOOL_VERSION
#define BQX_TOOL_VERSION "unknown"
#endif
#ifndef BQX_TOOL_MODULE_DIR
#define BQX_TOOL_MODULE_DIR "../lib/brundelquaxite"
#endif

namespace {

using tool::ENumber;
using tool::kToolName;
using tool::ParseAlgoId;
using tool::ParseInt32;
using tool::CConfiguredIds;
using tool::CHost;
using tool::SAnswer;
using tool::SGlobals;
using tool::kExitError;
using tool::kExitNo;
using tool::kExitOk;

constexpr int32_t kDefaultBufferSize = 256;
constexpr int32_t kMaxBufferSize = 1 << 20;

// Where the tool's own messages go; the library's trace is kept apart.
class CConsole {
 public:
  void Error(const std::string& text) const { tool::Fail(text); }
  // A line of a batch's report (FAIL lines, the summary) on standard error.
  void Report(const std::string& text) const { tool::WriteErrors(text + "\n"); }
  void Out(std::string_view text) const { tool::WriteOut(text); }
};

// ---------------------------------------------------------------------------
// Text helpers

// An argument as a POSIX shell reads it back: as it is when it holds only
// characters that no shell treats specially, else in single quotes.
std::string ShellWord(const std::string& word) {
  const std::string plain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-+=./:,@%";
  if (!word.empty() && word.find_first_not_of(plain) == std::string::npos) return word;
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A text in double quotes, so that blanks at its ends show.
std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// ---------------------------------------------------------------------------
// The identify command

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
  const tool::SOption table[] = {
      {"--record-file", nullptr, &options.recordFile},
      {"--batch", nullptr, &options.batchFile},
      {"--buffer-size", nullptr, &options.bufferSizeText},
      {"--json", &options.json, nullptr},
  };
  if (!tool::ParseOptions(args, table, options.positional, error)) return false;
  if (!options.bufferSizeText.empty() &&
      (ParseInt32(options.bufferSizeText, options.bufferSize) != ENumber::kOk || options.bufferSize < 1 ||
       options.bufferSize > kMaxBufferSize)) {
    error = "buffer size '" + options.bufferSizeText + "' is not a number from 1 to " + std::to_string(kMaxBufferSize);
    return false;
  }
  return true;
}

// The global options, as every command's help lists them.
std::string GlobalOptionsText() {
  const std::string module = tool::ModuleFileName();
  return "Global options, before or after the command word:\n"
         "  --library PATH      the module (default: " BQX_TOOL_MODULE_DIR "/" + module + "\n"
         "                      from this program's folder, else " + module + " beside it)\n"
         "  --config FILE       the module with this configuration instead of the one\n"
         "                      beside it (a private copy of the module is loaded)\n"
         "  --trace             show the library's trace on standard error\n";
}

std::string IdentifyUsage() {
  const std::string name = kToolName;
  return
      "usage: " + name + " [identify] [OPTIONS] ALGO_ID RECORD|-|--record-file FILE\n"
      "       " + name + " [identify] [OPTIONS] [--json] --batch FILE|-\n"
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
      "                      or - for no variant; a byte-order mark, lines of\n"
      "                      blanks and lines whose first non-blank is # are\n"
      "                      skipped. Standard output is again a batch: each case\n"
      "                      run, with the answer given as EXPECTED; the FAIL lines\n"
      "                      and the summary go to standard error\n"
      "  --json              with --batch: one JSON document a line for each case\n"
      "                      (line, id, kind, answer, expected, outcome, error)\n"
      "  --buffer-size N     size of the answer buffer in bytes (default " +
      std::to_string(kDefaultBufferSize) + ")\n"
      "\n" + GlobalOptionsText() +
      "\n"
      "Limits: a record, and a line of a batch, of at most " + tool::LimitText(tool::kLongestLine) + ";\n"
      "a configuration of at most " + tool::LimitText(tool::kLongestConfiguration) + ".\n"
      "\n"
      "Exit status: 0 a variant was found (batch: no case failed), 1 no variant\n"
      "(batch: a case failed, or no cases), 2 usage or loading error, a file that\n"
      "cannot be read, an algorithm ID that is not configured or an answer longer\n"
      "than the buffer (in a batch these are FAIL lines), or a failed write.\n";
}

std::string ExplainUsage() {
  const std::string name = kToolName;
  return "usage: " + name + " explain [OPTIONS] [--json] ALGO_ID RECORD|-|--record-file FILE\n"
         "       " + name + " explain --all [OPTIONS] [--json] RECORD|-|--record-file FILE\n"
         "\n"
         "Shows why the library gives its answer for the record: the parsed record,\n"
         "every candidate as the rule saw it, the outcome in words and the answer,\n"
         "then checks that the module gives the same answer. With --all, the\n"
         "outcome under every configured algorithm ID, one line each.\n"
         "\n"
         "Options:\n"
         "  --all               every configured algorithm ID, without ALGO_ID\n"
         "  --record-file FILE  read the record from FILE\n"
         "  --json              write the report as JSON\n"
         "\n" + GlobalOptionsText() +
         "  (--trace shows the module's trace of its check)\n"
         "\n"
         "Exit status: 0 a variant was found (--all: under some ID), 1 no variant\n"
         "(--all: under none), 2 usage or loading error, a file that cannot be read,\n"
         "a configuration that sets up no algorithm, an algorithm ID that is not\n"
         "configured, a check against the module that fails, or a failed write.\n";
}

std::string CheckConfigUsage() {
  const std::string name = kToolName;
  return "usage: " + name + " check-config [OPTIONS] [--json] [FILE|-]\n"
         "\n"
         "Lists the configuration's entries in file order, each with the algorithm it\n"
         "creates or why it is skipped, then warnings for the mistakes that the\n"
         "library skips without a word. FILE (- for standard input) defaults to the\n"
         "file of --config, else the configuration beside the module.\n"
         "\n"
         "Options:\n"
         "  --json              write the report as JSON\n"
         "\n" + GlobalOptionsText() +
         "\n"
         "Exit status: 0 every entry creates an algorithm, 1 an entry is skipped, none\n"
         "creates one or the file is no well-formed XML, 2 usage or loading error, a\n"
         "file that cannot be read or is empty, or a failed write.\n";
}

std::string DiffUsage() {
  const std::string name = kToolName;
  return "usage: " + name + " diff SIDE SIDE [--trace] [--json] BATCH|-\n"
         "       " + name + " --library PATH diff --config FILE --config FILE [--json] BATCH|-\n"
         "  SIDE is --config FILE (the module with that configuration: the one of a\n"
         "  --library before the command word, else the default one) or --library\n"
         "  PATH (that module with the configuration beside it)\n"
         "\n"
         "Runs the batch through both set-ups and shows every case whose answer\n"
         "differs, then the number of changes by kind. Lines that cannot be run\n"
         "are named on standard error (with --json also in \"errorLines\").\n"
         "\n"
         "Options:\n"
         "  --config FILE       a side: the module with this configuration\n"
         "  --library PATH      a side: this module with the configuration beside it\n"
         "  --json              write the changes and their counts as JSON\n"
         "  --trace             show the modules' trace on standard error\n"
         "\n"
         "Exit status: 0 nothing changed, 1 something did, or no cases, 2 usage or\n"
         "loading error, a file that cannot be read, a batch line that cannot be\n"
         "run, or a failed write.\n";
}

std::string LintUsage() {
  const std::string name = kToolName;
  return "usage: " + name + " lint [OPTIONS] [--json] ALGO_ID RECORD|-|--record-file FILE\n"
         "       " + name + " lint [OPTIONS] [--json] --batch FILE|-\n"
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
         "\n" + GlobalOptionsText() +
         "\n"
         "Exit status: 0 every candidate can be chosen and nothing is warned, 1\n"
         "otherwise, or no cases, 2 usage or loading error, a file that cannot be\n"
         "read, a configuration that sets up no algorithm, an algorithm ID that is\n"
         "not configured (batch: a line that cannot be run), or a failed write.\n";
}

std::string ReportUsage() {
  const std::string name = kToolName;
  return "usage: " + name + " [OPTIONS] report [SIDE] [--json] [-o FILE] BATCH|-\n"
         "       " + name + " [OPTIONS] report [SIDE] --against SIDE [--json] [-o FILE] BATCH|-\n"
         "  SIDE is --config FILE (the module with that configuration: the one of a\n"
         "  --library before the command word, else the default one) or --library\n"
         "  PATH (that module with the configuration beside it); without one, the\n"
         "  global options' set-up (a --config before the command word is the side)\n"
         "\n"
         "Runs the batch and writes one self-contained HTML page (standard output without\n"
         "-o): per algorithm ID the outcome kinds and expected answers passed or failed,\n"
         "the answers chosen, and what to look at (ties, nothing qualified by reason,\n"
         "parse failures, failed expectations) with the explain command for each case;\n"
         "with --against the changes between the two sides. --json writes the same\n"
         "figures as JSON.\n"
         "\n"
         "Options:\n"
         "  --against SIDE      the side compared with\n"
         "  --json              write the figures as JSON instead of the page\n"
         "  -o, --output FILE   write to FILE instead of standard output\n"
         "\n" + GlobalOptionsText() +
         "\n"
         "Exit status: 0 the report was written and no case failed, 1 written and a case\n"
         "failed its expected answer, a line could not be run or a module disagreed with\n"
         "the library's decision, or no cases, 2 usage or loading error, a file that\n"
         "cannot be read, or a failed write.\n";
}

std::string_view AnswerOrNone(const SAnswer& answer) { return answer.Found() ? std::string_view(answer.text) : "-"; }

std::string TooSmallText(const SAnswer& answer, int32_t bufferSize) {
  return "the answer needs " + std::to_string(answer.needed) + " bytes but the buffer holds " +
         std::to_string(bufferSize);
}

// The explain command line that asks the same question as this run.
std::string ExplainCommand(const SOptions& options) {
  std::string command = std::string(kToolName) + " explain";
  if (!options.globals.library.empty()) command += " --library " + ShellWord(options.globals.library);
  if (!options.globals.config.empty()) command += " --config " + ShellWord(options.globals.config);
  command += " " + ShellWord(options.positional[0]);
  command += options.recordFile.empty() ? " " + ShellWord(options.positional[1])
                                        : " --record-file " + ShellWord(options.recordFile);
  return command;
}

int RunSingle(const CConsole& console, CHost& host, CConfiguredIds& configured, const SOptions& options,
              int32_t algoId, const std::string& record) {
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
      console.Error(TooSmallText(answer, bufferSize) + "; use --buffer-size " + std::to_string(answer.needed));
      return kExitError;
  }
  return kExitError;
}

// One case a line, streamed. Standard output is itself a batch: each case
// that runs, with the answer just given as its expected answer, so that the
// output read back as a batch passes. Failures (a case whose expected answer
// differs, a line that cannot be run, an algorithm ID that is not
// configured) and the summary go to standard error. With json, one JSON
// document a line for each case instead.
int RunBatch(const CConsole& console, CHost& host, CConfiguredIds& configured, tool::CBatchReader& reader,
             int32_t bufferSize, bool json) {
  uint64_t passed = 0;
  uint64_t failed = 0;
  uint64_t run = 0;
  tool::SBatchCase c;
  tool::CProgress progress("cases");
  // Kept from case to case: a run of many cases allocates nothing per case.
  std::vector<char> buffer;
  SAnswer answer;
  std::string error;
  while (reader.Next(c)) {
    progress.Step(reader.Lines());
    error = c.error;
    answer.kind = SAnswer::kNone;
    answer.text.clear();
    const char* kind = "error";
    bool ran = false;
    if (error.empty()) {
      host.Identify(c.algoId, c.record, bufferSize, buffer, answer);
      kind = answer.Found() ? "found" : "none";
      ran = true;
      if (answer.kind == SAnswer::kTooSmall) {
        kind = "too-small";
        ran = false;
        error = TooSmallText(answer, bufferSize) + "; use --buffer-size " + std::to_string(answer.needed);
      } else if (!answer.Found() && !configured.Has(c.algoId)) {
        kind = "not-configured";
        ran = false;
        error = configured.NotConfiguredText(c.algoId);
      } else if (c.hasExpected && AnswerOrNone(answer) != c.expected) {
        error = "expected " + Quoted(c.expected) + ", got " + Quoted(AnswerOrNone(answer));
      }
    }
    const bool passes = error.empty();
    if (json) {
      tool::CJsonWriter w;
      w.BeginObject().Key("line").Number(static_cast<int64_t>(c.line));
      if (c.error.empty()) w.Key("id").Number(c.algoId);
      w.Key("kind").String(kind).Key("answer").StringOrNull(answer.Found(), answer.text);
      w.Key("expected").StringOrNull(c.hasExpected, c.expected);
      w.Key("outcome").String(!passes ? "fail" : c.hasExpected ? "pass" : "run");
      w.Key("error").StringOrNull(!passes, error).EndObject();
      console.Out(w.Text());
    } else if (ran) {
      console.Out(c.algoIdText);
      console.Out("\t");
      console.Out(c.record);
      console.Out("\t");
      console.Out(AnswerOrNone(answer));
      console.Out("\n");
    }
    if (!passes) {
      console.Report("FAIL line " + std::to_string(c.line) + ": " + error);
      ++failed;
    } else if (c.hasExpected) {
      ++passed;
    } else {
      ++run;
    }
  }
  if (!reader.Failure().empty()) return tool::Fail(reader.Failure());
  if (passed + failed + run == 0) {
    console.Error("no cases");
    return kExitNo;
  }
  std::string summary;
  if (passed + failed == 0) {
    summary = std::to_string(run) + (run == 1 ? " case run" : " cases run");
  } else {
    summary = std::to_string(passed) + " passed, " + std::to_string(failed) + " failed";
    if (run > 0) summary += ", " + std::to_string(run) + " run without an expected answer";
  }
  console.Report(summary);
  return failed > 0 ? kExitNo : kExitOk;
}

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
      error = options.positional.size() == 1 ? "missing RECORD (or - for standard input)"
                                             : "too many arguments";
      usable = false;
    }
  }
  if (!usable) return tool::UsageError(error);

  tool::UseBinaryStandardStreams();
  tool::CTraceGate gate(globals.trace);
  CConsole console;

  // Every argument is checked before the module is touched.
  int32_t algoId = 0;
  std::string input;
  tool::CBatchReader reader;
  if (!batch) {
    if (!ParseAlgoId(options.positional[0], algoId, error)) return tool::Fail(error);
    if (!tool::ReadRecord(options.recordFile.empty() ? options.positional[1] : "", options.recordFile, input,
                          error)) {
      return tool::Fail(error);
    }
  } else if (!reader.Open(options.batchFile, error)) {
    return tool::Fail(error);
  }

  tool::CSetup setup;
  std::string modulePath;
  if (!setup.Resolve(globals, error) || !setup.LoadableModule(modulePath, error)) return tool::Fail(error);
  CHost host;
  if (!host.Load(modulePath, error) || !host.Create(error)) return tool::Fail(setup.InUserTerms(error));
  CConfiguredIds configured(setup.Configuration());
  return batch ? RunBatch(console, host, configured, reader, options.bufferSize, options.json)
               : RunSingle(console, host, configured, options, algoId, input);
}

// The commands, one row each. The command word comes first, or after the
// global options; without one, identify runs.
struct SCommand {
  const char* name;
  const char* summary;  // one line for the tool's help
  std::string (*usage)();
  int (*run)(const SGlobals& globals, const std::vector<std::string>& args);
  bool ownSides;  // takes --config and --library as its own (diff's sides)
};

const SCommand kCommands[] = {
    {"identify", "(the default) the ECU variant a host record describes, as ID|name", IdentifyUsage, RunIdentify,
     false},
    {"explain", "why the library gives its answer for a record", ExplainUsage, tool::RunExplain, false},
    {"check-config", "the configuration entry by entry, with what the library skips", CheckConfigUsage,
     tool::RunCheckConfig, false},
    {"diff", "what changes in a batch's answers between two set-ups", DiffUsage, tool::RunDiff, true},
    {"lint", "which candidates of a record can never be chosen, and silent misses", LintUsage,
     tool::RunLint, false},
    {"report", "one page of a batch's outcomes, coverage and what to look at", ReportUsage, tool::RunReport,
     true},
};

// Options that every command takes, before or after the command word.
bool IsGlobalOption(const std::string& arg, bool& takesNext) {
  takesNext = arg == "--library" || arg == "--config";
  return takesNext || arg == "--trace" || arg.rfind("--library=", 0) == 0 || arg.rfind("--config=", 0) == 0;
}

// A word that is meant as a command (known or not) rather than an algorithm
// ID: small letters and dashes, as every command is spelt. Any other word
// that is no number ("Fiat", "x1") is a wrong algorithm ID.
bool IsCommandWord(const std::string& arg) {
  if (arg.empty() || arg[0] < 'a' || arg[0] > 'z') return false;
  for (char c : arg) {
    if (!((c >= 'a' && c <= 'z') || c == '-')) return false;
  }
  return true;
}

std::string ToolUsage() {
  const std::string name = kToolName;
  std::string text = "usage: " + name + " [identify] [OPTIONS] ALGO_ID RECORD|-|--record-file FILE\n"
                     "       " + name + " [identify] [OPTIONS] [--json] --batch FILE|-\n"
                     "       " + name + " [GLOBAL OPTIONS] COMMAND [OPTIONS] ARGS...\n"
                     "       " + name + " COMMAND --help\n"
                     "       " + name + " --help | --version\n"
                     "\n"
                     "Commands:\n";
  for (const SCommand& command : kCommands) {
    std::string padded = command.name;
    padded.resize(14, ' ');
    text += "  " + padded + command.summary + "\n";
  }
  text += std::string(
               "\n") +
          GlobalOptionsText() +
      "  --                  ends the options; what follows is an argument\n"
      "  -h, --help          show this help (COMMAND --help: that command's)\n"
      "  --version           show the version\n"
      "\n"
      "Exit status:\n"
      "  identify      0 a variant found (batch: no case failed), 1 no variant (batch:\n"
      "                a case failed, or no cases), 2 an algorithm ID not configured\n"
      "                or an answer longer than the buffer (batch: a FAIL line)\n"
      "  explain       0 a variant found (--all: under some ID), 1 no variant, 2 the\n"
      "                module answers otherwise or the algorithm ID is not configured\n"
      "  check-config  0 every entry creates an algorithm, 1 otherwise\n"
      "  diff          0 nothing changed, 1 something did, or no cases, 2 a batch\n"
      "                line that cannot be run\n"
      "  lint          0 every candidate can be chosen and nothing is warned, 1\n"
      "                otherwise, or no cases, 2 the algorithm ID is not configured\n"
      "                (batch: a line that cannot be run)\n"
      "  report        0 no case failed, 1 a case failed or could not be run, a\n"
      "                module disagreed with the library's decision, or no cases\n"
      "  every command 2 a usage or loading error, a file that cannot be read, or a\n"
      "                failed write\n";
  return text;
}

// The known command nearest to word, for "did you mean".
const char* NearestCommand(const std::string& word) {
  const char* nearest = kCommands[0].name;
  size_t best = tool::EditDistance(word, nearest);
  for (const SCommand& command : kCommands) {
    const size_t distance = tool::EditDistance(word, command.name);
    if (distance < best) {
      best = distance;
      nearest = command.name;
    }
  }
  return nearest;
}

int Run(const std::vector<std::string>& args) {
  // The command word: the first argument that is no global option or its
  // value.
  size_t word = 0;
  for (bool takesNext = false; word < args.size() && args[word] != "--" && IsGlobalOption(args[word], takesNext);
       ++word) {
    if (takesNext) ++word;
  }
  const SCommand* named = nullptr;
  if (word < args.size()) {
    for (const SCommand& command : kCommands) {
      if (args[word] == command.name) named = &command;
    }
  }
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") {
      tool::WriteOut(named != nullptr ? named->usage() : ToolUsage());
      return kExitOk;
    }
    if (arg == "--version") {
      tool::WriteOut(std::string(kToolName) + " " + BQX_TOOL_VERSION + "\n");
      return kExitOk;
    }
  }
  if (named == nullptr && word < args.size() && IsCommandWord(args[word])) {
    const std::string nearest = args[word] == "help" ? "--help" : NearestCommand(args[word]);
    return tool::UsageError("unknown command '" + args[word] + "'; did you mean '" + nearest + "'?");
  }

  // The global options, wherever they stand before "--"; the rest is the
  // command's. diff takes --config and --library as its two sides.
  SGlobals globals;
  std::vector<std::string> rest;
  const char* help = named != nullptr && named != &kCommands[0] ? named->name : nullptr;
  bool ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (named != nullptr && i == word) continue;
    bool takesNext = false;
    // A command with sides of its own takes --config and --library after its
    // word as sides; before it they are global.
    const bool side = named != nullptr && named->ownSides && i > word && arg != "--trace";
    if (ended || !IsGlobalOption(arg, takesNext) || side) {
      ended = ended || arg == "--";
      rest.push_back(arg);
      continue;
    }
    if (arg == "--trace") {
      globals.trace = true;
      continue;
    }
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    std::string value = equals != std::string::npos ? arg.substr(equals + 1) : i + 1 < args.size() ? args[++i] : "";
    if (value.empty()) return tool::UsageError("option " + name + " needs a value", help);
    (name == "--library" ? globals.library : globals.config) = value;
  }
  return named != nullptr ? named->run(globals, rest) : RunIdentify(globals, rest);
}

}  // namespace

int tool::Main(const std::vector<std::string>& args) {
  try {
    const int status = Run(args);
    std::string reason;
    if (!tool::OutputWritten(reason)) return tool::Fail("write error: " + reason);
    return status;
  } catch (const std::exception& e) {
    return tool::Fail(e.what());
  }
}
