// ecu-identify diff: one batch through two set-ups (analysis/diff.h), and
// every case whose answer differs. A side is a configuration (the default
// module with that file) or a module build (with the configuration beside
// it). The batch is read a line at a time; only counts are kept (and, for
// JSON, the changes).

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/batch_reader.h"
#include "analysis/diff.h"
#include "analysis/module_loader.h"
#include "analysis/side.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "analysis/explain_report.h"
#include "analysis/json_writer.h"
#include "tools/options.h"

namespace tool {
namespace {

// Both arrays are indexed by a change's kind and by the counting loops, so their entries must stay
// in the order of the kinds' numbers and in step with each other.
const char* const kChangeWords[kChangeKinds] = {"found -> other answer", "found -> none", "none -> found"};
const char* const kChangeKeys[kChangeKinds] = {"foundToOther", "foundToNone", "noneToFound"};

// The dash stands for no answer in the text output only; TotalsJson writes null there instead.
std::string AnswerText(const SAnswer& answer) { return answer.Found() ? answer.text : "-"; }

// Reached through the command's row, both for diff --help and for --help before the word.
// GlobalOptionsText is not added, because --config and --library name sides once they follow the
// command word.
std::string DiffUsage() {
  const std::string name = kToolName;
  return "usage: " + name +
         " diff SIDE SIDE [--trace] [--json] BATCH|-\n"
         "       " +
         name +
         " --library PATH diff --config FILE --config FILE [--json] BATCH|-\n"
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

// The sides after the command word, in the order given (--config and
// --library may each repeat), and the rest of the arguments.
bool ReadSides(const std::vector<std::string>& args, std::vector<SSideRequest>& sides, std::vector<std::string>& rest,
               std::string& error) {
  // ReadSideOption is given the index itself along with the arguments. When it returns true, the
  // argument was a side option, and a non-empty error then means a bad one; the caller therefore
  // passes error in empty.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--") {
      // The "--" itself is handed on with what follows, so that ParseOptions still sees where the
      // options end and a batch file named like a side option is not read as a side.
      rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    SSideRequest side;
    if (ReadSideOption(args, i, side, error)) {
      if (!error.empty()) return false;
      sides.push_back(side);
      continue;
    }
    rest.push_back(args[i]);
  }
  return true;
}

// With 10 cases and Changed() giving 3, the first line reads "cases 10, unchanged 7, changed 3".
// The last line repeats the two main numbers as a one-line summary after the counts by kind.
std::string TotalsText(const SDiffTotals& totals) {
  const uint64_t changed = totals.Changed();
  std::string out = "cases " + std::to_string(totals.cases) + ", unchanged " + std::to_string(totals.cases - changed) +
                    ", changed " + std::to_string(changed) + "\n";
  for (int k = 0; k < kChangeKinds; ++k) {
    // Labels are padded to 24 columns: "found -> other answer" has 21 characters and gets 3
    // blanks, "found -> none" has 13 and gets 11. A label longer than 24 would wrap the unsigned
    // subtraction and ask for an enormous string.
    const std::string words = kChangeWords[k];
    out += "  " + words + std::string(24 - words.size(), ' ') + std::to_string(totals.kinds[k]) + "\n";
  }
  return out + std::to_string(totals.cases) + " cases, " + std::to_string(changed) + " changed\n";
}

// Builds the whole document in one go, after the batch has been read, so the totals and the list
// of changes describe the same finished run. Sides appear in the order A, B, with the path as the
// user gave it.
std::string TotalsJson(const std::vector<SSideRequest>& sides, const std::vector<SDiffChange>& changes,
                       const SDiffTotals& totals) {
  const uint64_t changed = totals.Changed();
  CJsonWriter w;
  w.BeginObject(CJsonWriter::kLines);
  w.Key("sides").BeginArray();
  for (const SSideRequest& side : sides) {
    w.BeginObject().Key("kind").String(SideKindWord(side.kind)).Key("path").Path(side.given).EndObject();
  }
  w.EndArray();
  w.Key("changes").BeginArray(CJsonWriter::kLines);
  for (const SDiffChange& change : changes) {
    w.BeginObject().Key("line").Number(static_cast<int64_t>(change.line)).Key("kind").String(kChangeKeys[change.kind]);
    // Null marks a side that found nothing, so a reader need not tell an absent answer from a text
    // that looks like one.
    w.Key("a").StringOrNull(change.a.Found(), change.a.text).Key("b").StringOrNull(change.b.Found(), change.b.text);
    w.EndObject();
  }
  w.EndArray();
  w.Key("cases").Number(static_cast<int64_t>(totals.cases));
  w.Key("unchanged").Number(static_cast<int64_t>(totals.cases - changed));
  w.Key("changed").Number(static_cast<int64_t>(changed)).Key("kinds").BeginObject();
  for (int k = 0; k < kChangeKinds; ++k) w.Key(kChangeKeys[k]).Number(static_cast<int64_t>(totals.kinds[k]));
  w.EndObject();
  w.Key("errors").Number(static_cast<int64_t>(totals.unrun.size()));
  w.Key("errorLines").BeginArray();
  for (uint64_t line : totals.unrun) w.Number(static_cast<int64_t>(line));
  w.EndArray().EndObject();
  return w.Text();
}

// Checks the command line first, then opens the batch, and only then loads the modules, so that a
// usage error or an unreadable batch is reported before the costly set-up. The exit status is
// decided at the end from the totals.
int RunDiff(const SGlobals& globals, const std::vector<std::string>& args) {
  std::vector<SSideRequest> sides;
  std::vector<std::string> rest;
  std::string error;
  if (!ReadSides(args, sides, rest, error)) return UsageError(error, "diff");
  bool json = false;
  std::vector<std::string> positional;
  const SOption options[] = {{"--json", &json, nullptr}};
  if (!ParseOptions(rest, options, positional, error)) return UsageError(error, "diff");
  switch (PlaceGlobalConfig(globals.config, sides.size(), 2)) {
    case EGlobalConfig::kAbsent:
      break;
    case EGlobalConfig::kFirstSide:
      // Put in front, the global configuration becomes side A and a side given after the word
      // becomes B. This comes before the count below, so that it counts as one of the two.
      sides.insert(sides.begin(), {SSideRequest::kConfig, globals.config, ""});
      break;
    case EGlobalConfig::kNamesNoSide:
      return UsageError("a --config before diff names no side; give diff its two sides after the command word", "diff");
  }
  if (sides.size() != 2 || positional.size() != 1) {
    return UsageError(
        "diff takes two sides (--config FILE or --library PATH, twice or one of each) and a batch FILE or -", "diff");
  }
  for (SSideRequest& side : sides) {
    // Only configuration sides take the global --library; a side given as a library already names
    // its module. The loop follows the insertion above, so the side added there is covered as
    // well.
    if (side.kind == SSideRequest::kConfig) side.module = globals.library;
  }

  // Declared before the two sides, so it is destroyed after them and still holds while they are
  // loaded, run and taken down.
  CTraceGate gate(globals.trace);
  CBatchReader reader;
  if (!reader.Open(positional[0], error)) return Fail(error);
  UseBinaryStandardStreams();

  // Each side's module is loaded from a private copy of its own, beside the
  // side's configuration: two files are two modules to the loader, so both
  // sides live in this one process, each with its own state.
  CSide set[2];
  for (int s = 0; s < 2; ++s) {
    if (!set[s].SetUp(sides[s], error)) {
      return Fail("side " + std::string(s == 0 ? "A" : "B") + " (" + sides[s].given + "): " + error);
    }
  }

  std::vector<SDiffChange> shown;  // for JSON, which lists them inside its document
  CProgress progress("cases");
  // Text changes are written as they are found, JSON changes wait for the closing document. For a
  // line that cannot be run, Fail serves only to write the message: its status is dropped, and
  // totals.unrun decides the exit status later.
  const SDiffTotals totals = DiffBatch(
      set[0], set[1], reader,
      [&](const SDiffChange& change) {
        if (json) {
          shown.push_back(change);
        } else {
          WriteOut("line " + std::to_string(change.line) + ": " + Escape(AnswerText(change.a)) + " -> " +
                   Escape(AnswerText(change.b)) + "\n");
        }
      },
      [&](const SBatchCase& c) { Fail("line " + std::to_string(c.line) + ": " + c.error); },
      [&]() { progress.Step(reader.Lines()); });
  // Tested before any totals are written, since counts from a batch that broke off midway would
  // pass for a full result. Changes already written as text stay written.
  if (!reader.Failure().empty()) return Fail(reader.Failure());
  // Lines that could not be run count here too: a batch of nothing but bad lines is not "no cases"
  // but goes on to its totals and ends with status 2.
  if (totals.cases + totals.unrun.size() == 0) {
    Fail("no cases");
    return kExitNo;
  }
  WriteOut(json ? TotalsJson(sides, shown, totals) : TotalsText(totals));
  // Comes before the test for changes: with 3 changes and 1 line that could not be run the status
  // is 2, not 1.
  if (!totals.unrun.empty()) return kExitError;
  return totals.Changed() > 0 ? kExitNo : kExitOk;
}

}  // namespace

// The closing true is ownSides: it makes Run leave --config and --library after the command word
// among the arguments, where ReadSides picks them up. With false they would become global options
// and diff would lack its sides.
const SCommand kDiffCommand = {"diff",
                               "what changes in a batch's answers between two set-ups",
                               DiffUsage,
                               "0 nothing changed, 1 something did, or no cases, 2 a batch\n"
                               "                line that cannot be run\n",
                               RunDiff,
                               true};

}  // namespace tool
