// ecu-identify explain: why the library gives the answer it gives, computed
// by analysis/explain.h and written here as text or JSON.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/explain.h"
#include "analysis/module_loader.h"
#include "analysis/setup.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "analysis/explain_report.h"
#include "tools/options.h"

namespace tool {

namespace {

// Takes the global options from GlobalOptionsText rather than spelling them out, so this help
// changes along with the other users of that text.
std::string ExplainUsage() {
  const std::string name = kToolName;
  return "usage: " + name +
         " explain [OPTIONS] [--json] ALGO_ID RECORD|-|--record-file FILE\n"
         "       " +
         name +
         " explain --all [OPTIONS] [--json] RECORD|-|--record-file FILE\n"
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
         "\n" +
         GlobalOptionsText() +
         "  (--trace shows the module's trace of its check)\n"
         "\n"
         "Exit status: 0 a variant was found (--all: under some ID), 1 no variant\n"
         "(--all: under none), 2 usage or loading error, a file that cannot be read,\n"
         "a configuration that sets up no algorithm, an algorithm ID that is not\n"
         "configured, a check against the module that fails, or a failed write.\n";
}

// Reads and checks all input before the set-up is resolved, writes the report, and only then turns
// the outcome into an exit status.
int RunExplain(const SGlobals& globals, const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--") break;
    // The arguments go on whole, "--all" included, for RunExplainAll to parse. The search stops at
    // "--", after which "--all" is a plain argument.
    if (arg == "--all") return RunExplainAll(globals, args);
  }
  std::string recordFile;
  bool json = false;
  std::vector<std::string> positional;
  const SOption options[] = {
      {"--record-file", nullptr, &recordFile},
      {"--json", &json, nullptr},
  };
  std::string error;
  if (!ParseOptions(args, options, positional, error)) return UsageError(error, "explain");
  // Without --record-file two words are needed, the ID and the record; with it the ID alone. This
  // also guarantees that positional[1] exists where it is read below.
  if (positional.size() != (recordFile.empty() ? 2u : 1u)) {
    return UsageError("explain takes ALGO_ID and RECORD (or - or --record-file FILE)", "explain");
  }
  int32_t algoId = 0;
  std::string record;
  // The ID is parsed first, and a bad one ends the test there, so standard input or the record
  // file is not read in vain.
  if (!ParseAlgoId(positional[0], algoId, error) ||
      !ReadRecord(recordFile.empty() ? positional[1] : "", recordFile, record, error)) {
    return Fail(error);
  }
  CSetup setup;
  if (!setup.Resolve(globals, error)) return Fail(error);

  // The module writes its trace to this process's error stream; the report
  // is about decisions, so the trace stays hidden unless asked for.
  CTraceGate gate(globals.trace);
  // These three outlive the explanation, whose report is only reachable by reference inside the
  // block below; whatever the exit status needs is copied out before it is destroyed.
  std::string notConfigured;
  bool found = false;
  bool checkFailed = false;
  {
    CExplanation explanation;
    if (!explanation.Run(setup, algoId, record, error)) return Fail(error);
    const SExplainReport& report = explanation.Report();
    WriteOut(json ? ExplainJson(report) : ExplainText(report));
    notConfigured = explanation.NotConfigured();
    found = report.found;
    checkFailed = !report.checkProblem.empty();
  }
  // An ID that is not configured has its report too; the exit status is 2.
  if (!notConfigured.empty()) return Fail(notConfigured);
  // Ranks above the answer: a report that found a variant still ends with 2 when the check against
  // the module has a problem, because the explanation then cannot be relied on to describe the
  // module.
  if (checkFailed) return kExitError;
  return found ? kExitOk : kExitNo;
}

}  // namespace

// With ownSides false, Run takes --config and --library as global options on either side of the
// word, so before a "--" they reach RunExplain through globals and not in args.
const SCommand kExplainCommand = {"explain",
                                  "why the library gives its answer for a record",
                                  ExplainUsage,
                                  "0 a variant found (--all: under some ID), 1 no variant, 2 the\n"
                                  "                module answers otherwise or the algorithm ID is not configured\n",
                                  RunExplain,
                                  false};

}  // namespace tool
