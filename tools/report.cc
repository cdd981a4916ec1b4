// ecu-identify report: a batch's figures on one page. The batch is read once
// as a stream; every case is decided on each side (tools/report_side.h) and
// added to the result, which keeps counts and capped lists only; the result
// is then written as a page or as JSON.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/in_process.h"
#include "tools/module_loader.h"
#include "tools/options.h"
#include "tools/report.h"

namespace tool {

namespace {

// The sides and the rest of the command line. A side is --config FILE or
// --library PATH; the one after --against is the side compared with.
bool ReadSides(const std::vector<std::string>& args, SSideSpec sides[2], bool& against,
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
    bool matched = false;
    for (const char* name : {"--config", "--library"}) {
      const std::string option = name;
      if (arg != option && arg.compare(0, option.size() + 1, option + "=") != 0) continue;
      matched = true;
      std::string value;
      if (arg == option) {
        if (i + 1 < args.size()) value = args[++i];
      } else {
        value = arg.substr(option.size() + 1);
      }
      if (value.empty()) {
        error = "option " + option + " needs a value";
        return false;
      }
      SSideSpec& side = sides[nextAgainst ? 1 : 0];
      if (nextAgainst ? against : haveBase) {
        error = nextAgainst ? "--against takes one side" : "report takes one side before --against";
        return false;
      }
      side.kind = option == "--config" ? SSideSpec::kConfig : SSideSpec::kLibrary;
      side.given = value;
      (nextAgainst ? against : haveBase) = true;
      nextAgainst = false;
    }
    if (matched) continue;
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

// Splits a batch line into its case; false with the problem for a line that
// cannot be run.
bool ReadCase(const std::string& line, int32_t& algoId, std::string& record, std::string& expected,
              bool& hasExpected, std::string& problem) {
  const size_t tab = line.find('\t');
  const size_t end = tab == std::string::npos ? tab : line.find('\t', tab + 1);
  if (tab == std::string::npos || (end != std::string::npos && line.find('\t', end + 1) != std::string::npos)) {
    problem = "expected ALGO_ID<TAB>RECORD or ALGO_ID<TAB>RECORD<TAB>EXPECTED";
    return false;
  }
  if (!ParseAlgoId(line.substr(0, tab), algoId, problem)) return false;
  const size_t recordEnd = end == std::string::npos ? line.size() : end;
  if (recordEnd - tab - 1 > kLongestRecord) {
    problem = "record too long";
    return false;
  }
  record.assign(line, tab + 1, recordEnd - tab - 1);
  hasExpected = end != std::string::npos;
  if (hasExpected) expected.assign(line, end + 1, std::string::npos);
  return true;
}

bool WriteFile(const std::string& path, const std::string& text, std::string& error) {
  if (path.empty() || path == "-") {
    WriteOut(text);
    return true;
  }
  // The path is UTF-8 (on Windows converted from the system's wide text);
  // a stream opened by a path object takes it as such on every system.
  errno = 0;
  std::ofstream file(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
  if (file) file.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (file) file.close();
  if (!file) {
    error = "cannot write " + path + (errno != 0 ? ": " + std::string(std::strerror(errno)) : std::string());
    return false;
  }
  return true;
}

}  // namespace

int RunReport(const std::vector<std::string>& args) {
  SSideSpec specs[2];
  bool against = false;
  std::vector<std::string> rest;
  std::string error;
  if (!ReadSides(args, specs, against, rest, error)) return UsageError(error);
  bool json = false;
  bool trace = false;
  std::string output;
  std::string outputLong;
  std::vector<std::string> positional;
  const SOption options[] = {
      {"--json", &json, nullptr},
      {"--trace", &trace, nullptr},
      {"-o", nullptr, &output},
      {"--output", nullptr, &outputLong},
  };
  if (!ParseOptions(rest, options, positional, error)) return UsageError(error);
  if (!outputLong.empty()) output = outputLong;
  if (positional.size() != 1) {
    return UsageError(positional.empty() ? "report takes a batch FILE or -" : "report takes one batch");
  }

  CTraceGate gate(trace);
  CDroppedTrace dropped;
  auto fail = [&gate](const std::string& text) {
    gate.Message(std::string(kToolName) + ": " + text + "\n");
    return 2;
  };
  std::FILE* batch = positional[0] == "-" ? stdin : OpenInputFile(positional[0]);
  if (batch == nullptr) return fail("cannot read batch file " + positional[0] + ": " + std::strerror(errno));
  struct SCloser {
    std::FILE* file;
    ~SCloser() {
      if (file != stdin) std::fclose(file);
    }
  } closer{batch};
  UseBinaryStandardStreams();

  const size_t sideCount = against ? 2 : 1;
  CReportSide sides[2];
  SReportResult result;
  result.batch = positional[0];
  for (size_t s = 0; s < sideCount; ++s) {
    if (!sides[s].SetUp(specs[s], error)) {
      return fail((s == 0 ? "side" : "side --against") + std::string(specs[s].given.empty() ? "" : " (" + specs[s].given + ")") +
                  ": " + error);
    }
    SSideFigures figures;
    figures.side = s == 0 ? "base" : "against";
    figures.kind = SideKindWord(specs[s].kind);
    figures.module = sides[s].Module();
    figures.configuration = sides[s].Configuration();
    result.sides.push_back(figures);
  }

  CReportBuilder builder(result);
  int32_t algoId = 0;
  SCaseSource source;
  source.words = [&sides](size_t s) { return sides[s].Words(); };
  source.className = [&sides, &algoId](size_t s) { return sides[s].ClassName(algoId); };
  std::string record;
  source.command = [&sides, &algoId, &record](size_t s) { return sides[s].ExplainCommand(algoId, record); };
  std::string line;
  std::string expected;
  SSideOutcome outcomes[2];
  CProgress progress("cases");
  for (uint64_t number = 1; ReadBatchLine(batch, line); progress.Step(number++)) {
    result.lines = number;
    if (!BatchCase(line, number == 1)) continue;
    bool hasExpected = false;
    if (!ReadCase(line, algoId, record, expected, hasExpected, error)) {
      gate.Message(std::string(kToolName) + ": line " + std::to_string(number) + ": " + error + "\n");
      builder.AddNotRun(number, error, line);
      continue;
    }
    for (size_t s = 0; s < sideCount; ++s) sides[s].Decide(algoId, record, outcomes[s]);
    builder.AddCase(number, algoId, record, hasExpected ? &expected : nullptr, outcomes, source);
  }
  if (std::ferror(batch) != 0) return fail("cannot read batch file " + positional[0]);
  builder.Finish();

  if (!WriteFile(output, json ? ReportJson(result) : ReportHtml(result), error)) return fail(error);
  bool failed = result.notRunCount > 0;
  for (const SSideFigures& side : result.sides) failed = failed || side.failed > 0 || side.moduleDisagrees > 0;
  return failed ? 1 : 0;
}

}  // namespace tool
