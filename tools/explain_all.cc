// ecu-identify explain --all: the one-line outcome of a record under every
// configured algorithm ID, side by side, for choosing which rule set a new
// data source should use, computed by analysis/explain.h (as for explain,
// each line from the library's own decision, checked against the module)
// and written here as a table or JSON.

#include <algorithm>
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
#include "analysis/json_writer.h"
#include "tools/options.h"

namespace tool {
namespace {

std::string Padded(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string AllText(const std::string& configuration, const std::string& module, const std::vector<SExplainRow>& rows) {
  const std::string headers[] = {"algorithm", "class", "answer"};
  size_t widths[] = {headers[0].size(), headers[1].size(), headers[2].size()};
  for (const SExplainRow& row : rows) {
    widths[0] = std::max(widths[0], std::to_string(row.algoId).size());
    widths[1] = std::max(widths[1], row.className.size());
    widths[2] = std::max(widths[2], row.found ? Escape(row.answer).size() : size_t{1});
  }
  std::string out = "configuration " + configuration + "\n";
  out += Padded(headers[0], widths[0] + 2) + Padded(headers[1], widths[1] + 2) + Padded(headers[2], widths[2] + 2) +
         "outcome\n";
  size_t problems = 0;
  for (const SExplainRow& row : rows) {
    out += Padded(std::to_string(row.algoId), widths[0] + 2) + Padded(row.className, widths[1] + 2) +
           Padded(row.found ? Escape(row.answer) : "-", widths[2] + 2) + row.outcome + "\n";
    if (!row.checkProblem.empty()) ++problems;
  }
  if (problems == 0) return out + "check: the module " + module + " gives the same answers\n";
  for (const SExplainRow& row : rows) {
    if (!row.checkProblem.empty())
      out += "check FAILED for " + std::to_string(row.algoId) + ": " + row.checkProblem + "\n";
  }
  return out;
}

std::string AllJson(const std::string& configuration, const std::string& module, const std::vector<SExplainRow>& rows) {
  CJsonWriter json;
  json.BeginObject(CJsonWriter::kLines);
  json.Key("configuration").Path(configuration);
  json.Key("module").Path(module);
  json.Key("algorithms").BeginArray(CJsonWriter::kLines);
  for (const SExplainRow& row : rows) {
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
  std::vector<SExplainRow> rows;
  if (!ExplainAll(setup, record, rows, error)) return Fail(error);
  bool anyFound = false;
  bool anyProblem = false;
  for (const SExplainRow& row : rows) {
    anyFound = anyFound || row.found;
    anyProblem = anyProblem || !row.checkProblem.empty();
  }
  WriteOut(json ? AllJson(setup.Configuration(), setup.Module(), rows)
                : AllText(setup.Configuration(), setup.Module(), rows));
  if (anyProblem) return kExitError;
  return anyFound ? kExitOk : kExitNo;
}

}  // namespace tool
