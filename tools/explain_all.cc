// ecu-identify explain --all: the one-line outcome of a record under every
// configured algorithm ID, side by side, for choosing which rule set a new
// data source should use. Each line comes from the decision record of the
// library's own evaluation in this process, as for explain; the loaded module
// is then asked the same questions as a host asks them.

#include <algorithm>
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
#include "tools/json_writer.h"
#include "tools/module_loader.h"
#include "tools/options.h"

namespace tool {
namespace {

struct SRow {
  int32_t algoId = 0;
  std::string className;
  std::string kind;
  std::string outcome;
  bool found = false;
  std::string answer;
  std::string checkProblem;  // empty when the module gives the same answer
};

std::string Padded(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string AllText(const std::string& configuration, const std::string& module, const std::vector<SRow>& rows) {
  const std::string headers[] = {"algorithm", "class", "answer"};
  size_t widths[] = {headers[0].size(), headers[1].size(), headers[2].size()};
  for (const SRow& row : rows) {
    widths[0] = std::max(widths[0], std::to_string(row.algoId).size());
    widths[1] = std::max(widths[1], row.className.size());
    widths[2] = std::max(widths[2], row.found ? row.answer.size() : size_t{1});
  }
  std::string out = "configuration " + configuration + "\n";
  out += Padded(headers[0], widths[0] + 2) + Padded(headers[1], widths[1] + 2) + Padded(headers[2], widths[2] + 2) +
         "outcome\n";
  size_t problems = 0;
  for (const SRow& row : rows) {
    out += Padded(std::to_string(row.algoId), widths[0] + 2) + Padded(row.className, widths[1] + 2) +
           Padded(row.found ? row.answer : "-", widths[2] + 2) + row.outcome + "\n";
    if (!row.checkProblem.empty()) ++problems;
  }
  if (problems == 0) return out + "check: the module " + module + " gives the same answers\n";
  for (const SRow& row : rows) {
    if (!row.checkProblem.empty()) out += "check FAILED for " + std::to_string(row.algoId) + ": " + row.checkProblem + "\n";
  }
  return out;
}

std::string AllJson(const std::string& configuration, const std::string& module, const std::vector<SRow>& rows) {
  CJsonWriter json;
  json.BeginObject(CJsonWriter::kLines);
  json.Key("configuration").Path(configuration);
  json.Key("module").Path(module);
  json.Key("algorithms").BeginArray(CJsonWriter::kLines);
  for (const SRow& row : rows) {
    json.BeginObject().Key("id").Number(row.algoId).Key("class").String(row.className);
    json.Key("kind").String(row.kind).Key("outcome").String(row.outcome);
    json.Key("answer").StringOrNull(row.found, row.answer);
    json.Key("same").Bool(row.checkProblem.empty()).Key("problem").String(row.checkProblem).EndObject();
  }
  json.EndArray().EndObject();
  return json.Text();
}

}  // namespace

int RunExplainAll(const std::vector<std::string>& args) {
  std::string library;
  std::string recordFile;
  bool all = false;
  bool json = false;
  std::vector<std::string> positional;
  const SOption options[] = {
      {"--all", &all, nullptr},
      {"--library", nullptr, &library},
      {"--record-file", nullptr, &recordFile},
      {"--json", &json, nullptr},
  };
  std::string error;
  if (!ParseOptions(args, options, positional, error)) return UsageError(error);
  if (positional.size() != (recordFile.empty() ? 1u : 0u)) {
    std::fprintf(stderr, "%s: explain --all takes RECORD (or - or --record-file FILE) and no ALGO_ID\n", kToolName);
    return 2;
  }
  std::string record;
  if (!ReadRecord(recordFile.empty() ? positional[0] : "", recordFile, record, error) ||
      (library.empty() && !FindDefaultModule(library, error))) {
    std::fprintf(stderr, "%s: %s\n", kToolName, error.c_str());
    return 2;
  }

  CTraceGate gate(false);
  CDroppedTrace dropped;
  const std::string module = AbsoluteModulePath(library);
  const std::string configuration = ConfigurationBesideModule(library);
  CRouter& router = CRouter::GetInstance();
  if (bqx::LoadConfigurationFile(configuration, router) == 0) {
    gate.Message(std::string(kToolName) + ": no algorithm configured: " + configuration +
                 " is missing or holds no usable entry\n");
    return 2;
  }

  // Every ID once, in the configuration's order; the object a host reaches
  // under an ID is the first one configured with it.
  std::vector<int32_t> ids;
  for (size_t i = 0; i < router.Count(); ++i) {
    const int32_t id = router.At(i)->GetAlgoId();
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  std::vector<SRow> rows;
  for (const int32_t id : ids) {
    SExplainReport report;
    report.algoId = id;
    ExplainRecord(router.FindAlgo(id), record, report);
    SRow row;
    row.algoId = id;
    if (const SAlgoMaker* maker = bqx::FindAlgoMaker(id)) row.className = maker->className;
    row.kind = ExplainOutcomeKind(report);
    row.outcome = ExplainOutcomeLine(report);
    row.found = report.found;
    row.answer = report.answer;
    rows.push_back(row);
  }
  router.Clear();

  CHost host;
  if (!host.Load(library, error) || !host.Create(error)) {
    gate.Message(std::string(kToolName) + ": " + error + "\n");
    return 2;
  }
  bool anyFound = false;
  bool anyProblem = false;
  for (SRow& row : rows) {
    const SAnswer answer = host.Identify(row.algoId, record, static_cast<int32_t>(record.size() + 16));
    if (answer.Found() != row.found || answer.text != row.answer) {
      row.checkProblem = "the module answers " + (answer.Found() ? answer.text : std::string("none")) +
                         ", the report " + (row.found ? row.answer : std::string("none"));
      anyProblem = true;
    }
    anyFound = anyFound || row.found;
  }
  const std::string out = json ? AllJson(configuration, module, rows) : AllText(configuration, module, rows);
  std::fwrite(out.data(), 1, out.size(), stdout);
  if (anyProblem) return 2;
  return anyFound ? 0 : 1;
}

}  // namespace tool
