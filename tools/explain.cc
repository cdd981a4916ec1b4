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

#include "config/configuration.h"
#include "config/factory.h"
#include "interface/router.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/explain_report.h"
#include "tools/host.h"
#include "tools/in_process.h"
#include "tools/module_loader.h"
#include "tools/options.h"
#include "trace/debug.h"

namespace tool {
namespace {

// The same question, asked of the module as a host asks it.
std::string CheckWithModule(const std::string& modulePath, int32_t algoId, const std::string& record,
                            const SAnswer& expected) {
  CHost host;
  std::string error;
  if (!host.Load(modulePath, error) || !host.Create(error)) return error;
  const SAnswer answer = host.Identify(algoId, record, static_cast<int32_t>(record.size() + 16));
  if (answer.Found() != expected.Found() || answer.text != expected.text) {
    return "the module answers " + (answer.Found() ? answer.text : std::string("none")) + ", the report " +
           (expected.Found() ? expected.text : std::string("none"));
  }
  return "";
}

}  // namespace

int RunExplain(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "--all") return RunExplainAll(args);
  }
  std::string library;
  std::string recordFile;
  bool json = false;
  bool trace = false;
  std::vector<std::string> positional;
  const SOption options[] = {
      {"--library", nullptr, &library},
      {"--record-file", nullptr, &recordFile},
      {"--json", &json, nullptr},
      {"--trace", &trace, nullptr},
  };
  std::string error;
  if (!ParseOptions(args, options, positional, error)) return UsageError(error);
  if (positional.size() != (recordFile.empty() ? 2u : 1u)) {
    std::fprintf(stderr, "%s: explain takes ALGO_ID and RECORD (or - or --record-file FILE)\n", kToolName);
    return 2;
  }
  int32_t algoId = 0;
  std::string record;
  if (!ParseAlgoId(positional[0], algoId, error) ||
      !ReadRecord(recordFile.empty() ? positional[1] : "", recordFile, record, error) ||
      (library.empty() && !FindDefaultModule(library, error))) {
    std::fprintf(stderr, "%s: %s\n", kToolName, error.c_str());
    return 2;
  }

  // The module writes its trace to this process's error stream; the report
  // is about decisions, so the trace stays hidden unless asked for.
  CTraceGate gate(trace);
  CDroppedTrace dropped;
  SExplainReport report;
  report.module = AbsoluteModulePath(library);
  report.configuration = ConfigurationBesideModule(library);
  report.algoId = algoId;

  // The library's own configuration walk and recognition, in this process:
  // the decision record comes from the evaluation that gives the answer.
  CRouter& router = CRouter::GetInstance();
  if (bqx::LoadConfigurationFile(report.configuration, router) == 0) {
    gate.Message(std::string(kToolName) + ": no algorithm configured: " + report.configuration +
                 " is missing or holds no usable entry\n");
    return 2;
  }
  CAlgo* algo = router.FindAlgo(algoId);
  if (algo != nullptr) {
    if (const SAlgoMaker* maker = bqx::FindAlgoMaker(algoId)) report.className = maker->className;
  }
  ExplainRecord(algo, record, report);
  SAnswer answer;
  if (report.found) {
    answer.kind = SAnswer::kFound;
    answer.text = report.answer;
  }

  report.checkProblem = CheckWithModule(library, algoId, record, answer);
  report.checked = true;
  WriteOut(json ? ExplainJson(report) : ExplainText(report));
  router.Clear();
  if (!report.checkProblem.empty()) return 2;
  return report.found ? 0 : 1;
}

}  // namespace tool
