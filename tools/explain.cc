// ecu-identify explain: why the library gives the answer it gives. The record
// is recognised in this process by the library's own code, configured from
// the same file, with the rule's decision record filled by the evaluation
// that answers; this file only words that record. The loaded module is then
// asked the same question as a host asks it, to check that the report's
// answer is the library's.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/explain_report.h"
#include "analysis/host.h"
#include "analysis/session.h"
#include "analysis/setup.h"
#include "analysis/module_loader.h"
#include "tools/options.h"

using bqx::CAlgo;

namespace tool {
namespace {

// The same question, asked of the module as a host asks it.
std::string CheckWithModule(CSetup& setup, int32_t algoId, const std::string& record, const SExplainReport& report) {
  CHost host;
  std::string error;
  std::string modulePath;
  if (!setup.LoadableModule(modulePath, error) || !host.Load(modulePath, error) || !host.Create(error)) {
    return setup.InUserTerms(error);
  }
  const SAnswer answer = host.Identify(algoId, record, static_cast<int32_t>(record.size() + 16));
  if (answer.Found() != report.found || (report.found && answer.text != report.answer)) {
    return "the module answers " + (answer.Found() ? answer.text : std::string("none")) + ", the report " +
           (report.found ? report.answer : std::string("none"));
  }
  return "";
}

}  // namespace

namespace {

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

int RunExplain(const SGlobals& globals, const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--") break;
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
  if (positional.size() != (recordFile.empty() ? 2u : 1u)) {
    return UsageError("explain takes ALGO_ID and RECORD (or - or --record-file FILE)", "explain");
  }
  int32_t algoId = 0;
  std::string record;
  if (!ParseAlgoId(positional[0], algoId, error) ||
      !ReadRecord(recordFile.empty() ? positional[1] : "", recordFile, record, error)) {
    return Fail(error);
  }
  CSetup setup;
  if (!setup.Resolve(globals, error)) return Fail(error);

  // The module writes its trace to this process's error stream; the report
  // is about decisions, so the trace stays hidden unless asked for.
  CTraceGate gate(globals.trace);
  SExplainReport report;
  std::string notConfigured;
  report.module = setup.Module();
  report.configuration = setup.Configuration();
  report.algoId = algoId;
  {
    // The library's own configuration walk and recognition, in this
    // process: the decision record comes from the evaluation that gives the
    // answer.
    // Only the module's trace of its check is shown: the in-process run is
    // the same evaluation.
    CSession session(false);
    if (!session.Load(setup.Configuration(), error)) return Fail("no algorithm configured: " + error);
    if (!session.Configured()) return Fail(session.NothingConfiguredText());
    // The report of an ID that is not configured still says so (its JSON
    // has the outcome kind "not-configured"); the exit status is 2.
    CAlgo* algo = session.Find(algoId);
    if (algo == nullptr) notConfigured = session.NotConfiguredText(algoId);
    report.className = CSession::ClassName(algoId);
    ExplainRecord(algo, record, report);
    report.checkProblem = CheckWithModule(setup, algoId, record, report);
    report.checked = true;
    // The report points into the session's parsed record.
    WriteOut(json ? ExplainJson(report) : ExplainText(report));
  }
  if (!notConfigured.empty()) return Fail(notConfigured);
  if (!report.checkProblem.empty()) return kExitError;
  return report.found ? kExitOk : kExitNo;
}

}  // namespace

const SCommand kExplainCommand = {"explain", "why the library gives its answer for a record", ExplainUsage,
    "0 a variant found (--all: under some ID), 1 no variant, 2 the\n"
    "                module answers otherwise or the algorithm ID is not configured\n",
    RunExplain, false};

}  // namespace tool
