// ecu-identify check-config: the configuration entry by entry, as the
// library's own walk sees it (analysis/check_config.h), with warnings for the
// mistakes that the library skips without a word, written as text or JSON.

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/check_config.h"
#include "analysis/setup.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "analysis/json_writer.h"
#include "tools/options.h"

namespace tool {
namespace {

std::string Located(const SConfigNote& note) {
  return (note.line > 0 ? "line " + std::to_string(note.line) + ": " : std::string()) + note.text;
}

std::string Text(const std::string& path, const SConfigCheck& r) {
  std::string out = "configuration " + path + "\n";
  if (!r.encoding.empty()) out += "encoding: " + r.encoding + " (byte-order mark), read as UTF-8\n";
  for (const SConfigEntry& entry : r.entries) out += Located(entry.note) + "\n";
  for (const SConfigNote& warning : r.warnings) out += "warning: " + Located(warning) + "\n";
  out += std::to_string(r.created) + " of " + std::to_string(r.entries.size()) + " entries create an algorithm\n";
  return out;
}

void JsonLine(CJsonWriter& json, size_t line) {
  if (line > 0) {
    json.Number(static_cast<int64_t>(line));
  } else {
    json.Null();
  }
}

void JsonEntry(CJsonWriter& json, const SConfigEntry& e) {
  const std::string outcome = e.outcome;
  json.BeginObject().Key("line");
  JsonLine(json, e.note.line);
  json.Key("entry").Number(static_cast<int64_t>(e.index + 1));
  json.Key("element").StringOrNull(!e.element.empty(), e.element);
  json.Key("outcome").String(e.outcome).Key("created").Bool(e.created);
  json.Key("idText").StringOrNull(outcome != "no-id", e.idText);
  if (e.created || outcome == "unknown-id") json.Key("id").Number(e.algoId);
  if (e.created) {
    json.Key("class").String(e.className).Key("parameters").BeginArray();
    for (const auto& parameter : e.parameters) {
      json.BeginObject().Key("element").String(parameter.first).Key("name").String(parameter.second);
      json.Key("usedForMatching").Bool(e.namesUsed).EndObject();
    }
    json.EndArray();
  }
  if (outcome == "missing-parameter") {
    json.Key("missing").BeginArray();
    for (const std::string& missing : e.missing) json.String(missing);
    json.EndArray();
  }
  json.Key("text").String(e.note.text).EndObject();
}

std::string Json(const std::string& path, const SConfigCheck& r) {
  CJsonWriter json;
  json.BeginObject(CJsonWriter::kLines);
  json.Key("configuration").String(path);
  json.Key("encoding").StringOrNull(!r.encoding.empty(), r.encoding);
  json.Key("error").StringOrNull(!r.error.empty(), r.error);
  json.Key("entries").BeginArray(CJsonWriter::kLines);
  for (const SConfigEntry& e : r.entries) JsonEntry(json, e);
  json.EndArray();
  json.Key("warnings").BeginArray(CJsonWriter::kLines);
  for (const SConfigNote& warning : r.warnings) {
    json.BeginObject().Key("line");
    JsonLine(json, warning.line);
    json.Key("text").String(warning.text).EndObject();
  }
  json.EndArray();
  json.Key("parse").BeginObject().Key("ok").Bool(r.parseOk);
  json.Key("text").String(r.parseText).EndObject();
  json.Key("created").Number(static_cast<int64_t>(r.created));
  json.Key("total").Number(static_cast<int64_t>(r.entries.size()));
  json.Key("usable").Bool(r.usable);
  json.EndObject();
  return json.Text();
}

// Writes the report as text or JSON, the error (when nothing is configured)
// on standard error; the exit status says whether every entry is usable
// and, when strict, that nothing is warned.
int Print(const std::string& path, const SConfigCheck& result, bool json, bool strict) {
  WriteOut(json ? Json(path, result) : Text(path, result));
  if (!json && !result.error.empty()) Fail("error: " + result.error);
  return result.usable && !(strict && !result.warnings.empty()) ? kExitOk : kExitNo;
}

}  // namespace

namespace {

std::string CheckConfigUsage() {
  const std::string name = kToolName;
  return "usage: " + name +
         " check-config [OPTIONS] [--json] [FILE|-]\n"
         "\n"
         "Lists the configuration's entries in file order, each with the algorithm it\n"
         "creates or why it is skipped, then warnings for the mistakes that the\n"
         "library skips without a word. FILE (- for standard input) defaults to the\n"
         "file of --config, else the configuration beside the module.\n"
         "\n"
         "Options:\n"
         "  --json              write the report as JSON\n"
         "  --strict            a warning makes the exit status 1, as lint's do\n"
         "\n" +
         GlobalOptionsText() +
         "\n"
         "Exit status: 0 every entry creates an algorithm (with --strict: and nothing\n"
         "is warned), 1 an entry is skipped, none creates one, the file is no\n"
         "well-formed XML or (with --strict) something is warned, 2 usage or loading\n"
         "error, a file that cannot be read or is empty, or a failed write.\n";
}

int RunCheckConfig(const SGlobals& globals, const std::vector<std::string>& args) {
  std::vector<std::string> files;
  bool json = false;
  bool strict = false;
  const SOption options[] = {
      {"--json", &json, nullptr},
      {"--strict", &strict, nullptr},
  };
  std::string error;
  if (!ParseOptions(args, options, files, error)) return UsageError(error, "check-config");
  if (files.size() > 1) return UsageError("check-config takes one FILE at most", "check-config");
  std::string path = !files.empty() ? files[0] : globals.config;
  if (path.empty()) {
    CSetup setup;
    if (!setup.Resolve(globals, error)) return Fail(error);
    path = setup.Configuration();
  }

  // The library's own loading, walk and factory, into the session's own
  // registry. Standard input is read here and given to the same loading
  // that the library runs on a file's bytes.
  if (path == "-") {
    std::string text;
    if (!ReadAll("-", text, error, kLongestConfiguration)) return Fail("cannot read standard input: " + error);
    if (text.empty()) return Fail("standard input is empty: nothing is configured");
    return Print("standard input", CheckConfigurationText(std::move(text), globals.trace), json, strict);
  }
  SConfigCheck result;
  if (!CheckConfigurationFile(path, globals.trace, result, error)) return Fail(error);
  if (!result.read) {
    // The library reads nothing of an empty file.
    return Fail("configuration file " + path + " is empty: nothing is configured");
  }
  return Print(path, result, json, strict);
}

}  // namespace

const SCommand kCheckConfigCommand = {"check-config",
                                      "the configuration entry by entry, with what the library skips",
                                      CheckConfigUsage,
                                      "0 every entry creates an algorithm (--strict: and nothing is\n"
                                      "                warned), 1 otherwise\n",
                                      RunCheckConfig,
                                      false};

}  // namespace tool
