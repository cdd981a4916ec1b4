// ecu-identify diff: one batch through two set-ups, and every case whose
// answer differs. A side is a configuration (the default module with that
// file) or a module build (with the configuration beside it). The batch is
// read a line at a time; only counts are kept (and, for JSON, the changes).

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/batch_reader.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/explain_report.h"
#include "analysis/host.h"
#include "tools/json_writer.h"
#include "analysis/module_loader.h"
#include "tools/options.h"

namespace tool {
namespace {

struct SSide {
  bool isConfig = false;  // --config: the module (global --library, else the default) with this file
  std::string given;      // the path as given
};

// The kinds of change, in the order the summary lists them.
enum EChange { kFoundToOther, kFoundToNone, kNoneToFound, kChangeKinds };
const char* const kChangeWords[kChangeKinds] = {"found -> other answer", "found -> none", "none -> found"};
const char* const kChangeKeys[kChangeKinds] = {"foundToOther", "foundToNone", "noneToFound"};

std::string AnswerText(const SAnswer& answer) { return answer.Found() ? answer.text : "-"; }

// The answer to a case, in a buffer that any answer to the record fits.
SAnswer Ask(const CHost& host, int32_t algoId, const std::string& record) {
  return host.Identify(algoId, record, static_cast<int32_t>(record.size() + 16));
}

struct SChange {
  uint64_t line;
  EChange kind;
  SAnswer a;
  SAnswer b;
};

}  // namespace

namespace {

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

int RunDiff(const SGlobals& globals, const std::vector<std::string>& args) {
  // The sides in the order given; --config and --library may each repeat.
  std::vector<SSide> sides;
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    SSide side;
    std::string sideError;
    if (ReadSideOption(args, i, side.isConfig, side.given, sideError)) {
      if (!sideError.empty()) return UsageError(sideError, "diff");
      sides.push_back(side);
      continue;
    }
    rest.push_back(arg);
  }
  bool json = false;
  std::vector<std::string> positional;
  const SOption options[] = {{"--json", &json, nullptr}};
  std::string error;
  if (!ParseOptions(rest, options, positional, error)) return UsageError(error, "diff");
  // Before the word, --config would name a third set-up that no side uses.
  if (!globals.config.empty()) {
    return UsageError("a --config before diff names no side; give diff its two sides after the command word", "diff");
  }
  if (sides.size() != 2 || positional.size() != 1) {
    return UsageError("diff takes two sides (--config FILE or --library PATH, twice or one of each) and a batch FILE or -",
                      "diff");
  }

  CTraceGate gate(globals.trace);
  CBatchReader reader;
  if (!reader.Open(positional[0], error)) return Fail(error);
  UseBinaryStandardStreams();

  // Each side's module is loaded from a private copy of its own, beside the
  // side's configuration: two files are two modules to the loader, so both
  // sides live in this one process, each with its own state. The set-ups go
  // after the hosts, which unload the copies in them.
  CSetup setups[2];
  CHost hosts[2];
  for (int s = 0; s < 2; ++s) {
    const std::string label = "side " + std::string(s == 0 ? "A" : "B") + " (" + sides[s].given + "): ";
    const bool configSide = sides[s].isConfig;
    std::string modulePath;
    // A module side is copied too, with the configuration beside it.
    const std::string library = configSide ? globals.library : sides[s].given;
    if (!setups[s].Resolve(library, configSide ? sides[s].given : std::string(), error)) return Fail(label + error);
    if (!setups[s].LoadableModule(modulePath, error, true) || !hosts[s].Load(modulePath, error) ||
        !hosts[s].Create(error)) {
      return Fail(label + setups[s].InUserTerms(error));
    }
  }

  uint64_t cases = 0;
  uint64_t kinds[kChangeKinds] = {};
  std::vector<SChange> shown;  // for JSON, which lists them inside its document
  std::vector<uint64_t> unrun;
  SBatchCase c;
  CProgress progress("cases");
  while (reader.Next(c)) {
    progress.Step(reader.Lines());
    // An expected answer is not looked at.
    if (!c.error.empty()) {
      Fail("line " + std::to_string(c.line) + ": " + c.error);
      unrun.push_back(c.line);
      continue;
    }
    ++cases;
    const SAnswer a = Ask(hosts[0], c.algoId, c.record);
    const SAnswer b = Ask(hosts[1], c.algoId, c.record);
    if (a.Found() == b.Found() && a.text == b.text) continue;
    const EChange kind = !a.Found() ? kNoneToFound : b.Found() ? kFoundToOther : kFoundToNone;
    ++kinds[kind];
    if (json) {
      shown.push_back({c.line, kind, a, b});
    } else {
      WriteOut("line " + std::to_string(c.line) + ": " + Escape(AnswerText(a)) + " -> " + Escape(AnswerText(b)) + "\n");
    }
  }
  if (!reader.Failure().empty()) return Fail(reader.Failure());
  if (cases + unrun.size() == 0) {
    Fail("no cases");
    return kExitNo;
  }
  uint64_t changed = 0;
  for (uint64_t k : kinds) changed += k;
  if (json) {
    CJsonWriter w;
    w.BeginObject(CJsonWriter::kLines);
    w.Key("sides").BeginArray();
    for (const SSide& side : sides) {
      w.BeginObject().Key("kind").String(side.isConfig ? "config" : "library").Key("path").Path(side.given).EndObject();
    }
    w.EndArray();
    w.Key("changes").BeginArray(CJsonWriter::kLines);
    for (const SChange& change : shown) {
      w.BeginObject().Key("line").Number(static_cast<int64_t>(change.line)).Key("kind").String(kChangeKeys[change.kind]);
      w.Key("a").StringOrNull(change.a.Found(), change.a.text).Key("b").StringOrNull(change.b.Found(), change.b.text);
      w.EndObject();
    }
    w.EndArray();
    w.Key("cases").Number(static_cast<int64_t>(cases)).Key("unchanged").Number(static_cast<int64_t>(cases - changed));
    w.Key("changed").Number(static_cast<int64_t>(changed)).Key("kinds").BeginObject();
    for (int k = 0; k < kChangeKinds; ++k) w.Key(kChangeKeys[k]).Number(static_cast<int64_t>(kinds[k]));
    w.EndObject();
    w.Key("errors").Number(static_cast<int64_t>(unrun.size()));
    w.Key("errorLines").BeginArray();
    for (uint64_t line : unrun) w.Number(static_cast<int64_t>(line));
    w.EndArray().EndObject();
    WriteOut(w.Text());
  } else {
    std::string out = "cases " + std::to_string(cases) + ", unchanged " + std::to_string(cases - changed) +
                      ", changed " + std::to_string(changed) + "\n";
    for (int k = 0; k < kChangeKinds; ++k) {
      const std::string words = kChangeWords[k];
      out += "  " + words + std::string(24 - words.size(), ' ') + std::to_string(kinds[k]) + "\n";
    }
    out += std::to_string(cases) + " cases, " + std::to_string(changed) + " changed\n";
    WriteOut(out);
  }
  if (!unrun.empty()) return kExitError;
  return changed > 0 ? kExitNo : kExitOk;
}

}  // namespace

const SCommand kDiffCommand = {"diff", "what changes in a batch's answers between two set-ups", DiffUsage,
    "0 nothing changed, 1 something did, or no cases, 2 a batch\n"
    "                line that cannot be run\n",
    RunDiff, true};

}  // namespace tool
