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

#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/explain_report.h"
#include "analysis/host.h"
#include "analysis/session.h"
#include "analysis/setup.h"
#include "tools/json_writer.h"
#include "analysis/module_loader.h"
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
    widths[2] = std::max(widths[2], row.found ? Escape(row.answer).size() : size_t{1});
  }
  std::string out = "configuration " + configuration + "\n";
  out += Padded(headers[0], widths[0] + 2) + Padded(headers[1], widths[1] + 2) + Padded(headers[2], widths[2] + 2) +
         "outcome\n";
  size_t problems = 0;
  for (const SRow& row : rows) {
    out += Padded(std::to_string(row.algoId), widths[0] + 2) + Padded(row.className, widths[1] + 2) +
           Padded(row.found ? Escape(row.answer) : "-", widths[2] + 2) + row.outcome + "\n";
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

int RunExplainAll(const SGlobals& globals, const std::vector<std::string>& args) {
  std::string recordFile;
  bool all = false;
  bool json = false;
  std::vector<std::string> positional;
  const SOption options[] = {
      {"--all", &all, nullptr},
      {"--record-file", nullptr, &recordFile},
      {"--json", &json, nullptr},
  };
  std::string error;
  if (!ParseOptions(args, options, positional, error)) return UsageError(error, "explain");
  if (positional.size() != (recordFile.empty() ? 1u : 0u)) {
    return UsageError("explain --all takes RECORD (or - or --record-file FILE) and no ALGO_ID", "explain");
  }
  std::string record;
  if (!ReadRecord(recordFile.empty() ? positional[0] : "", recordFile, record, error)) return Fail(error);
  CSetup setup;
  if (!setup.Resolve(globals, error)) return Fail(error);

  CTraceGate gate(globals.trace);
  std::vector<SRow> rows;
  {
    // Only the module's trace of its check is shown: the in-process run is
    // the same evaluation.
    CSession session(false);
    if (!session.Load(setup.Configuration(), error)) return Fail("no algorithm configured: " + error);
    if (!session.Configured()) return Fail(session.NothingConfiguredText());
    // Every ID once, in the configuration's order; the object a host
    // reaches under an ID is the first one configured with it.
    for (const int32_t id : session.Ids()) {
      SExplainReport report;
      report.algoId = id;
      ExplainRecord(session.Find(id), record, report);
      SRow row;
      row.algoId = id;
      row.className = CSession::ClassName(id);
      row.kind = ExplainOutcomeKind(report);
      row.outcome = ExplainOutcomeLine(report);
      row.found = report.found;
      row.answer = report.answer;
      rows.push_back(row);
    }
  }

  CHost host;
  std::string modulePath;
  if (!setup.LoadableModule(modulePath, error) || !host.Load(modulePath, error) || !host.Create(error)) {
    return Fail(setup.InUserTerms(error));
  }
  bool anyFound = false;
  bool anyProblem = false;
  for (SRow& row : rows) {
    const SAnswer answer = host.Identify(row.algoId, record, static_cast<int32_t>(record.size() + 16));
    if (answer.Found() != row.found || (row.found && answer.text != row.answer)) {
      row.checkProblem = "the module answers " + (answer.Found() ? answer.text : std::string("none")) +
                         ", the report " + (row.found ? row.answer : std::string("none"));
      anyProblem = true;
    }
    anyFound = anyFound || row.found;
  }
  WriteOut(json ? AllJson(setup.Configuration(), setup.Module(), rows) : AllText(setup.Configuration(), setup.Module(), rows));
  if (anyProblem) return kExitError;
  return anyFound ? kExitOk : kExitNo;
}

}  // namespace tool
