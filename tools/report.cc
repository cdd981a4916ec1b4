// ecu-identify report: a batch's figures on one page. The batch is read once
// as a stream; every case is decided on each side and added to the result
// (analysis/report.h), which keeps counts and capped lists only; the result
// is then written as a page or as JSON (tools/report_render.h).

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "analysis/batch_reader.h"
#include "analysis/module_loader.h"
#include "analysis/setup.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/options.h"
#include "tools/report_render.h"

namespace tool {

namespace {

// The sides and the rest of the command line. A side is --config FILE or
// --library PATH; the one after --against is the side compared with.
bool ReadSides(const std::vector<std::string>& args, SSideRequest sides[2], bool& against,
               std::vector<std::string>& rest, std::string& error) {
  bool nextAgainst = false;
  bool haveBase = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    if (arg == "--against") {
      if (against || nextAgainst) {
        error = "option --against is given twice";
        return false;
      }
      nextAgainst = true;
      continue;
    }
    SSideRequest read;
    if (ReadSideOption(args, i, read, error)) {
      if (!error.empty()) return false;
      SSideRequest& side = sides[nextAgainst ? 1 : 0];
      if (nextAgainst ? against : haveBase) {
        error = nextAgainst ? "--against takes one side" : "report takes one side before --against";
        return false;
      }
      side = read;
      (nextAgainst ? against : haveBase) = true;
      nextAgainst = false;
      continue;
    }
    if (nextAgainst) {
      error = "--against needs a side: --config FILE or --library PATH";
      return false;
    }
    rest.push_back(arg);
  }
  if (nextAgainst) {
    error = "--against needs a side: --config FILE or --library PATH";
    return false;
  }
  return true;
}

}  // namespace

namespace {

std::string ReportUsage() {
  const std::string name = kToolName;
  return "usage: " + name +
         " [OPTIONS] report [SIDE] [--json] [-o FILE] BATCH|-\n"
         "       " +
         name +
         " [OPTIONS] report [SIDE] --against SIDE [--json] [-o FILE] BATCH|-\n"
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
         "\n" +
         GlobalOptionsText() +
         "\n"
         "Exit status: 0 the report was written and no case failed, 1 written and a case\n"
         "failed its expected answer, a line could not be run or a module disagreed with\n"
         "the library's decision, or no cases, 2 usage or loading error, a file that\n"
         "cannot be read, or a failed write.\n";
}

// The command line of report: its sides (with the global options' share in
// them), its options and its batch. False with the usage error.
struct SReportOptions {
  SSideRequest requests[2];
  bool against = false;
  bool json = false;
  std::string output;
  std::string batch;
};

bool ReadReportOptions(const SGlobals& globals, const std::vector<std::string>& args, SReportOptions& o,
                       std::string& error) {
  SSideRequest(&requests)[2] = o.requests;
  std::vector<std::string> rest;
  if (!ReadSides(args, requests, o.against, rest, error)) return false;
  std::string outputLong;
  std::vector<std::string> positional;
  const SOption options[] = {
      {"--json", &o.json, nullptr},
      {"-o", nullptr, &o.output},
      {"--output", nullptr, &outputLong},
  };
  if (!ParseOptions(rest, options, positional, error)) return false;
  if (!outputLong.empty()) o.output = outputLong;
  if (positional.size() != 1) {
    error = positional.empty() ? "report takes a batch FILE or -" : "report takes one batch";
    return false;
  }
  // A --config before the command word is the base side when none is given
  // after it, as for diff; else a --library before it is the base side. A
  // --config side takes the global --library as its module.
  const bool baseGiven = requests[0].kind != SSideRequest::kDefault;
  switch (PlaceGlobalConfig(globals.config, baseGiven ? 1 : 0, 1)) {
    case EGlobalConfig::kAbsent:
      if (!baseGiven && !globals.library.empty()) requests[0] = {SSideRequest::kLibrary, globals.library, ""};
      break;
    case EGlobalConfig::kFirstSide:
      requests[0] = {SSideRequest::kConfig, globals.config, ""};
      break;
    case EGlobalConfig::kNamesNoSide:
      error = "report takes one side before --against (a --config before the command word is one)";
      return false;
  }
  for (SSideRequest& request : requests) {
    if (request.kind == SSideRequest::kConfig) request.module = globals.library;
  }
  o.batch = positional[0];
  return true;
}

int RunReport(const SGlobals& globals, const std::vector<std::string>& args) {
  SReportOptions o;
  std::string error;
  if (!ReadReportOptions(globals, args, o, error)) return UsageError(error, "report");
  const SSideRequest* requests = o.requests;
  const bool against = o.against;
  const bool json = o.json;
  const std::string& output = o.output;

  // The modules' trace is shown with --trace; the walks in this process
  // drop theirs.
  CTraceGate gate(globals.trace);
  CBatchReader reader;
  if (!reader.Open(o.batch, error)) return Fail(error);
  UseBinaryStandardStreams();

  const size_t sideCount = against ? 2 : 1;
  CReportSide sides[2];
  SReportResult result;
  result.batch = o.batch;
  for (size_t s = 0; s < sideCount; ++s) {
    if (!sides[s].SetUp(requests[s], error)) {
      return Fail((s == 0 ? "side" : "side --against") +
                  std::string(requests[s].given.empty() ? "" : " (" + requests[s].given + ")") + ": " + error);
    }
    SSideFigures figures;
    figures.side = s == 0 ? "base" : "against";
    figures.kind = SideKindWord(requests[s].kind);
    figures.module = sides[s].Module();
    figures.configuration = sides[s].Configuration();
    result.sides.push_back(figures);
  }

  CProgress progress("cases");
  BuildReport(
      sides, sideCount, reader, result,
      [](const SBatchCase& c) { Fail("line " + std::to_string(c.line) + ": " + c.error); },
      [&]() { progress.Step(reader.Lines()); });
  if (!reader.Failure().empty()) return Fail(reader.Failure());
  if (result.cases + result.notRunCount == 0) {
    Fail("no cases");
    return kExitNo;
  }

  if (!WriteFile(output, json ? ReportJson(result) : ReportHtml(result), error)) return Fail(error);
  bool failed = result.notRunCount > 0;
  for (const SSideFigures& side : result.sides) failed = failed || side.failed > 0 || side.moduleDisagrees > 0;
  return failed ? kExitNo : kExitOk;
}

}  // namespace

const SCommand kReportCommand = {"report",
                                 "one page of a batch's outcomes, coverage and what to look at",
                                 ReportUsage,
                                 "0 no case failed, 1 a case failed or could not be run, a\n"
                                 "                module disagreed with the library's decision, or no cases\n",
                                 RunReport,
                                 true};

}  // namespace tool
