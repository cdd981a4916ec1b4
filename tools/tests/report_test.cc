#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "interface/router.h"
#include "analysis/explain_report.h"
#include "tools/report_render.h"
#include "tools/tests/module_folder.h"
#include "tools/tests/tool_runner.h"

namespace {

namespace fs = std::filesystem;
using bqx::CRouter;
using tool::CReportBuilder;
using tool::EReportKind;
using tool::SReportResult;
using tool::SSideOutcome;

// Records of the shipped configuration with known outcomes.
const char kFiatChosen[] = "1|IsoCode|4711|2|7|ECU_A|1|IsoCode|4711|9|ECU_B|1|IsoCode|4712";
const char kFiatTie[] = "1|IsoCode|4711|2|7|ECU_A|1|IsoCode|4711|9|ECU_B|1|IsoCode|4711";
const char kFiatNoCarrier[] = "1|IsoCode|4711|1|7|ECU_A|1|IsoCode|4712";
const char kFiatNoParam[] = "1|Other|4711|1|7|ECU_A|1|Other|4711";
const char kCnh[] = "1|IsoCode|4711|1|7|ECU_A|1|IsoCode|4711";
const char kRenault[] =
    "3|DiagVersion|44|SoftVersion1|0A12|SoftVersion2|B7|2|31|R_FULL|3|DiagVersion|44|SoftVersion1|0A12|"
    "SoftVersion2|B7|32|R_DIAG|1|DiagVersion|44";
const char kPsa[] = "2|A|1|B|2|2|41|P_A|1|A|1|40|P_AB|2|A|1|B|2";
const char kMercedes[] =
    "2|DIAG|0x4021|MB_NUMBER|2129007700|2|50|M_FULL|2|DIAG|0x4021|MB_NUMBER|2129007700|51|M_DIAG|1|DIAG|0x4021";

std::string Line(const std::string& id, const std::string& record, const std::string& expected = "") {
  return id + "\t" + record + (expected.empty() ? "" : "\t" + expected) + "\n";
}

uint64_t Number(const std::string& json, const std::string& key, size_t from = 0) {
  const size_t at = json.find("\"" + key + "\": ", from);
  return at == std::string::npos ? ~0ull : std::stoull(json.substr(at + key.size() + 4));
}

// The per-ID figures of one side of report --json: "ID kind" -> count, and
// "ID passed", "ID failed".
std::map<std::string, uint64_t> SideFigures(const std::string& json, const std::string& side) {
  std::map<std::string, uint64_t> figures;
  const size_t from = json.find("\"side\": \"" + side + "\"");
  if (from == std::string::npos) return figures;
  const size_t to = json.find("\"lookAt\"", from);
  std::istringstream lines(json.substr(from, to - from));
  std::string line;
  while (std::getline(lines, line)) {
    // {"id": 1, "class": ..., "kinds": {"chosen": 1, ...}, "passed": 0, "failed": 0, ...
    const size_t id = line.find("{\"id\": ");
    const size_t kinds = line.find("\"kinds\": {");
    if (id == std::string::npos || kinds == std::string::npos) continue;
    const std::string algo = line.substr(id + 7, line.find(',', id) - id - 7);
    const size_t end = line.find('}', kinds);
    std::istringstream pairs(line.substr(kinds + 10, end - kinds - 10));
    std::string pair;
    while (std::getline(pairs, pair, ',')) {
      const size_t quote = pair.find('"');
      const size_t close = pair.find('"', quote + 1);
      figures[algo + " " + pair.substr(quote + 1, close - quote - 1)] = std::stoull(pair.substr(close + 2));
    }
    figures[algo + " passed"] = Number(line, "passed", end);
    figures[algo + " failed"] = Number(line, "failed", end);
  }
  return figures;
}

class ReportTest : public ModuleFolderTest {
 protected:
  SToolRun Report(std::vector<std::string> args, const std::string& batch) const {
    const fs::path file = dir.Path() / "batch.tsv";
    std::ofstream(file, std::ios::binary) << batch;
    args.push_back(file.string());
    return RunCommand("report", args);
  }

  // What the library's own decision records say of each case of batch: "ID
  // kind" -> count, with explain's words for the kind.
  std::map<std::string, uint64_t> DecisionFigures(const std::string& batch) const {
    CRouter router;
    bqx::SAlgoObjects built = bqx::LoadConfigurationFile((dir.Path() / "Brundelquaxite.xml").string());
    router.TakeAll(built);
    std::map<std::string, uint64_t> figures;
    std::istringstream lines(batch);
    std::string line;
    while (std::getline(lines, line)) {
      if (line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t first = line.find_first_not_of(" \t");
      if (first == std::string::npos || line[first] == '#') continue;
      const size_t tab = line.find('\t');
      const size_t end = line.find('\t', tab + 1);
      const int32_t id = std::stoi(line.substr(0, tab));
      const std::string record = line.substr(tab + 1, end == std::string::npos ? end : end - tab - 1);
      tool::SExplainReport report;
      report.algoId = id;
      tool::ExplainRecord(router.FindAlgo(id), record, report);
      ++figures[std::to_string(id) + " " + tool::ExplainOutcomeKind(report)];
      if (end != std::string::npos) {
        const std::string answer = report.found ? report.answer : "-";
        ++figures[std::to_string(id) +
                  (report.algo != nullptr && answer == line.substr(end + 1) ? " passed" : " failed")];
      }
    }
    return figures;
  }
};

// Batches with known outcomes: every figure of the report equals the count
// of the library's own decision records of its cases, and the known counts.
TEST_F(ReportTest, FiguresAreTheDecisionRecordsCounts) {
  struct SCase {
    const char* name;
    std::string batch;
    std::map<std::string, uint64_t> known;  // the figures that are not 0
    uint64_t cases;
  };
  const SCase cases[] = {
      {"every kind",
       Line("1", kFiatChosen) + Line("1", kFiatTie) + Line("1", kFiatNoCarrier) + Line("1", "garbage") +
           Line("2", kCnh) + Line("99", kFiatChosen) + Line("10", kRenault) + Line("11", kPsa) + Line("20", kMercedes),
       {{"1 chosen", 1},
        {"1 ambiguous", 1},
        {"1 nothing-qualified", 1},
        {"1 parse-failed", 1},
        {"2 never-answers", 1},
        {"99 not-configured", 1},
        {"10 chosen", 1},
        {"11 chosen", 1},
        {"20 chosen", 1}},
       9},
      {"expected answers",
       Line("1", kFiatChosen, "7|ECU_A") + Line("1", kFiatChosen, "9|ECU_B") + Line("1", kFiatTie, "-") +
           Line("99", kFiatChosen, "-") + Line("2", kCnh, "-") + Line("1", kFiatNoParam),
       {{"1 chosen", 2},
        {"1 ambiguous", 1},
        {"1 nothing-qualified", 1},
        {"1 passed", 2},
        {"1 failed", 1},
        {"99 not-configured", 1},
        {"99 failed", 1},
        {"2 never-answers", 1},
        {"2 passed", 1}},
       6},
      {"comments, blank lines and line ends",
       "\xEF\xBB\xBF# a comment\n\n   # indented\n" + Line("1", kFiatChosen) + "1\t" + kFiatTie + "\r\n   \n" +
           Line("1", ""),
       {{"1 chosen", 1}, {"1 ambiguous", 1}, {"1 parse-failed", 1}},
       3},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SToolRun run = Report({"--json"}, c.batch);
    ASSERT_LE(run.status, 1) << run.err;
    EXPECT_EQ(Number(run.out, "cases"), c.cases) << run.out;
    std::map<std::string, uint64_t> shown = SideFigures(run.out, "base");
    std::map<std::string, uint64_t> decided = DecisionFigures(c.batch);
    for (auto it = shown.begin(); it != shown.end();) it = it->second == 0 ? shown.erase(it) : std::next(it);
    EXPECT_EQ(shown, decided) << run.out;
    EXPECT_EQ(shown, c.known) << run.out;
  }
}

// The groups to look at: failed expectations first, ties with the tied
// IDs, nothing qualified by reason, parse failures with where the parse
// stopped, IDs not configured; each listed case with its line and the
// explain command, which run as given says the same outcome.
TEST_F(ReportTest, WhatToLookAtNamesEachCaseWithItsExplainCommand) {
  const std::string batch = Line("1", kFiatTie) + Line("1", kFiatNoCarrier) + Line("1", kFiatNoParam) +
                            Line("1", kFiatNoCarrier) + Line("1", "3|x") + Line("1", kFiatChosen, "9|ECU_B") +
                            Line("99", kFiatChosen);
  const SToolRun run = Report({"--json"}, batch);
  ASSERT_EQ(run.status, 1) << run.err;
  std::vector<std::string> groups;
  for (size_t at = run.out.find("\"group\": \""); at != std::string::npos; at = run.out.find("\"group\": \"", at + 1)) {
    groups.push_back(run.out.substr(at + 10, run.out.find('"', at + 10) - at - 10));
  }
  EXPECT_EQ(groups, (std::vector<std::string>{"failed-expectation", "ambiguous", "nothing-qualified",
                                              "nothing-qualified", "parse-failed", "not-configured"}))
      << run.out;
  EXPECT_NE(run.out.find("\"line\": 7, \"algorithm\": 99, \"record\": \"" + std::string(kFiatChosen) +
                         "\", \"recordBytes\": 62, \"outcome\": \"algorithm ID 99 is not configured\""),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\"group\": \"ambiguous\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"ties\": \"7, 9\""), std::string::npos) << run.out;
  const size_t carrier = run.out.find("\"reason\": \"no-iso-code-carrier\"");
  ASSERT_NE(carrier, std::string::npos) << run.out;
  EXPECT_EQ(Number(run.out, "count", carrier), 2u);
  EXPECT_NE(run.out.find("\"reason\": \"no-iso-code-parameter\""), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"parse\": \"failed: field 0 announces 3 identification parameters"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("\"line\": 6, \"algorithm\": 1"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("\"expected\": \"9|ECU_B\", \"answer\": \"7|ECU_A\""), std::string::npos) << run.out;

  // The nearest miss as explain words it, and the command that shows it.
  const SToolRun explain = RunCommand("explain", {"1", kFiatNoCarrier});
  const size_t nearest = explain.out.find("  nearest: ");
  ASSERT_NE(nearest, std::string::npos) << explain.out;
  const std::string words = explain.out.substr(nearest + 2, explain.out.find('\n', nearest) - nearest - 2);
  std::string escaped;
  for (char ch : words) escaped += ch == '"' ? std::string("\\\"") : std::string(1, ch);
  EXPECT_NE(run.out.find("\"details\": [\"" + escaped + "\"]"), std::string::npos) << escaped << "\n" << run.out;
  EXPECT_NE(run.out.find("\"command\": \"ecu-identify explain --library " + Module().string() + " 1 '" +
                         kFiatNoCarrier + "'\""),
            std::string::npos)
      << run.out;
}

// With --against, the matrix of outcome before against after and the
// changes of answer, which diff counts the same way; the summary for both
// sides.
TEST_F(ReportTest, AgainstCountsTheChangesAsDiffDoes) {
  std::ifstream in(dir.Path() / "Brundelquaxite.xml", std::ios::binary);
  std::string changed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t at = changed.find("<ISOCODE_NAME>IsoCode<");
  ASSERT_NE(at, std::string::npos);
  changed.replace(at, 22, "<ISOCODE_NAME>Other<");
  const fs::path b = dir.Path() / "b.xml";
  std::ofstream(b, std::ios::binary) << changed;
  // Under b.xml the ISO code's name is "Other": found -> none, none -> found,
  // and a tie that becomes nothing-qualified.
  const std::string batch = Line("1", kFiatChosen) + Line("1", kFiatNoParam) + Line("1", kFiatTie) +
                            Line("10", kRenault) + Line("1", kFiatChosen);
  const SToolRun run = Report({"--json", "--against", "--config", b.string()}, batch);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Number(run.out, "changed"), 4u) << run.out;
  EXPECT_EQ(Number(run.out, "foundToNone"), 2u);
  EXPECT_EQ(Number(run.out, "noneToFound"), 1u);
  EXPECT_EQ(Number(run.out, "foundToOther"), 0u);
  EXPECT_NE(run.out.find("{\"before\": \"chosen\", \"after\": \"nothing-qualified\", \"count\": 2}"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("{\"before\": \"ambiguous\", \"after\": \"nothing-qualified\", \"count\": 1}"),
            std::string::npos);
  EXPECT_NE(run.out.find("{\"before\": \"chosen\", \"after\": \"chosen\", \"count\": 1}"), std::string::npos);
  EXPECT_EQ(SideFigures(run.out, "against")["1 nothing-qualified"], 3u) << run.out;
  // Coverage: under b.xml only 7|ECU_A of the Fiat record with "Other" is
  // chosen; 9|ECU_B is offered and never chosen on either side.
  const size_t against = run.out.find("\"side\": \"against\"");
  const size_t fiat = run.out.find("{\"id\": 1, ", against);
  ASSERT_NE(fiat, std::string::npos) << run.out;
  EXPECT_EQ(Number(run.out, "offered", fiat), 2u) << run.out;
  EXPECT_EQ(Number(run.out, "neverChosen", fiat), 1u);
  EXPECT_NE(run.out.find("\"neverChosenListed\": [\"9|ECU_B\"]", fiat), std::string::npos);
  EXPECT_EQ(SideFigures(run.out, "base")["1 chosen"], 2u);
  EXPECT_NE(run.out.find("\"line\": 1, \"algorithm\": 1, \"record\": \"" + std::string(kFiatChosen) +
                         "\", \"recordBytes\": 62, \"before\": \"chosen\", \"after\": \"nothing-qualified\", "
                         "\"beforeAnswer\": \"7|ECU_A\", \"afterAnswer\": \"-\", \"beforeCommand\": \"ecu-identify "
                         "explain --library " +
                         Module().string() + " 1 '" + kFiatChosen +
                         "'\", \"afterCommand\": "
                         "\"ecu-identify explain --config " +
                         b.string() + " 1 '" + kFiatChosen + "'\"}"),
            std::string::npos)
      << run.out;

  // diff's counts of the same batch.
  const SToolRun diff = RunProgram(BQX_TOOL_PATH,
                                   {"diff", "--config", (dir.Path() / "Brundelquaxite.xml").string(), "--config",
                                    b.string(), (dir.Path() / "batch.tsv").string()},
                                   "", Scratch());
  EXPECT_NE(diff.out.find("  found -> none           2\n  none -> found           1\n"), std::string::npos)
      << diff.out << diff.err;
}

// The explain commands that the page offers for each side, run through a
// shell as pasted, show the side's own configuration and the report's
// answer: --config and --library stand in them as the side was given, and
// the global options before the command word set up the base side.
TEST_F(ReportTest, EachSidesExplainCommandRunsAsOffered) {
  std::ifstream in(dir.Path() / "Brundelquaxite.xml", std::ios::binary);
  std::string changed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t at = changed.find("<ISOCODE_NAME>IsoCode<");
  ASSERT_NE(at, std::string::npos);
  changed.replace(at, 22, "<ISOCODE_NAME>Other<");
  const std::string b = (dir.Path() / "b.xml").string();
  std::ofstream(b, std::ios::binary) << changed;
  const std::string beside = (dir.Path() / "Brundelquaxite.xml").string();
  const std::string module = Module().string();
  const fs::path batch = dir.Path() / "batch.tsv";
  std::ofstream(batch, std::ios::binary) << "# one case\n" << Line("1", kFiatChosen) << "\n";
  const struct {
    std::vector<std::string> args;
    const char* beforeConfiguration;  // b or beside
  } rows[] = {
      {{"--library", module, "report", "--config", b, "--against", "--library", module}, "b"},
      {{"--config", b, "report", "--against", "--library", module}, "b"},
      {{"report", "--library=" + module, "--against", "--config", b}, "beside"},
  };
  for (const auto& row : rows) {
    std::vector<std::string> args = row.args;
    args.insert(args.end(), {"--json", batch.string()});
    std::string line;
    for (const std::string& arg : row.args) line += arg + " ";
    SCOPED_TRACE(line);
    const SToolRun run = RunProgram(BQX_TOOL_PATH, args, "", Scratch());
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Number(run.out, "lines"), 3u);
    for (const char* key : {"beforeCommand", "afterCommand"}) {
      const size_t from = run.out.find("\"" + std::string(key) + "\": \"");
      ASSERT_NE(from, std::string::npos) << run.out;
      const size_t start = from + std::string(key).size() + 5;
      const std::string command = run.out.substr(start, run.out.find('"', start) - start);
      const bool before = std::string(key) == "beforeCommand";
      const bool onB = (std::string(row.beforeConfiguration) == "b") == before;
      const SToolRun explain = RunProgram(
          "/bin/sh", {"-c", "PATH='" + fs::path(BQX_TOOL_PATH).parent_path().string() + "':\"$PATH\"; " + command}, "",
          Scratch());
      SCOPED_TRACE(command);
      // Under b.xml the ISO code's name is "Other": nothing qualifies.
      EXPECT_EQ(explain.status, onB ? 1 : 0) << explain.err;
      EXPECT_EQ(explain.out.substr(0, 14 + (onB ? b : beside).size()), "configuration " + (onB ? b : beside))
          << explain.out;
      EXPECT_NE(explain.out.find(onB ? "answer: none" : "answer: 7|ECU_A"), std::string::npos) << explain.out;
      EXPECT_NE(explain.out.find(" gives the same answer\n"), std::string::npos) << explain.out;
    }
  }
}

// The command texts of report --json, decoded from JSON.
std::vector<std::string> JsonCommands(const std::string& json) {
  std::vector<std::string> commands;
  for (const char* key : {"\"command\": \"", "\"beforeCommand\": \"", "\"afterCommand\": \""}) {
    const std::string opening = key;
    for (size_t at = json.find(opening); at != std::string::npos; at = json.find(opening, at)) {
      at += opening.size();
      std::string text;
      for (; at < json.size() && json[at] != '"'; ++at) {
        if (json[at] != '\\') {
          text += json[at];
        } else if (json[++at] == 'u') {
          text += static_cast<char>(std::stoi(json.substr(at + 1, 4), nullptr, 16));
          at += 4;
        } else {
          const std::string from = "nrtbf", to = "\n\r\t\b\f";
          const size_t named = from.find(json[at]);
          text += named == std::string::npos ? json[at] : to[named];
        }
      }
      commands.push_back(text);
    }
  }
  return commands;
}

// The command texts of the page's command cells, as a browser reads them:
// markup left out, the entities turned back into their characters.
std::vector<std::string> PageCommands(const std::string& page) {
  std::vector<std::string> commands;
  const std::string opening = "<code class=\"cmd\"";
  for (size_t at = page.find(opening); at != std::string::npos; at = page.find(opening, at)) {
    at = page.find('>', at) + 1;
    const std::string cell = page.substr(at, page.find("</code>", at) - at);
    std::string text;
    bool inTag = false;
    for (size_t i = 0; i < cell.size(); ++i) {
      if (cell[i] == '<' || cell[i] == '>') {
        inTag = cell[i] == '<';
      } else if (inTag) {
      } else if (cell[i] == '&') {
        const size_t end = cell.find(';', i);
        const std::string name = cell.substr(i + 1, end - i - 1);
        const std::map<std::string, char> named = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}};
        text += named.count(name) != 0 ? named.at(name) : static_cast<char>(std::stoi(name.substr(1)));
        i = end;
      } else {
        text += cell[i];
      }
    }
    commands.push_back(text);
  }
  return commands;
}

// Every explain command that the page and the JSON offer, pasted into bash
// as it stands, explains the very case listed: for records that hold every
// byte a batch line can hold (all but tab, line ends and the field
// separator), under a configuration whose file name holds every byte a
// name can hold.
TEST_F(ReportTest, PastedCommandsExplainTheListedCase) {
  std::vector<std::string> records;
  std::string bytes;
  for (int c = 1; c < 256; ++c) {
    if (c != '|' && c != '\t' && c != '\n' && c != '\r') bytes += static_cast<char>(c);
  }
  for (size_t at = 0; at < bytes.size(); at += 16) {
    const std::string value = bytes.substr(at, 16);
    records.push_back("1|IsoCode|" + value + "|1|7|A" + value + "|1|IsoCode|" + value);
  }
  records.push_back("1|IsoCode|a  b |1|7| A|1|IsoCode|a  b ");  // spaces in a row, leading and trailing
  // The configuration of the side against: the ISO code under another name,
  // so that every case changes and each side lists it.
  std::ifstream in(dir.Path() / "Brundelquaxite.xml", std::ios::binary);
  std::string changed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t at = changed.find("<ISOCODE_NAME>IsoCode<");
  ASSERT_NE(at, std::string::npos);
  changed.replace(at, 22, "<ISOCODE_NAME>Other<");
  std::string low, high;  // a name holds at most 255 bytes: the folder's the low ones, the file's the high
  for (int c = 1; c < 256; ++c) (c < 128 ? low : high) += c == '/' ? "" : std::string(1, static_cast<char>(c));
  fs::create_directory(dir.Path() / low);
  const std::string b = (dir.Path() / low / (high + ".xml")).string();
  std::ofstream(b, std::ios::binary) << changed;
  ASSERT_TRUE(fs::exists(b));

  std::string batch;
  for (const std::string& record : records) batch += Line("1", record, "-");
  const SToolRun json = Report({"--json", "--against", "--config", b}, batch);
  ASSERT_EQ(json.status, 1) << json.err;
  const SToolRun page = Report({"--against", "--config", b}, batch);
  ASSERT_EQ(page.status, 1) << page.err;

  // What explain says of each case on each side, asked without a shell.
  std::map<std::string, std::string> explained;  // output -> the case
  for (size_t i = 0; i < records.size(); ++i) {
    const SToolRun base = RunCommand("explain", {"1", records[i]});
    const SToolRun against = RunProgram(BQX_TOOL_PATH, {"explain", "--config", b, "1", records[i]}, "", Scratch());
    ASSERT_EQ(base.status, 0) << base.err;
    ASSERT_EQ(against.status, 1) << against.err;
    explained[base.out] = "record " + std::to_string(i) + " on base";
    explained[against.out] = "record " + std::to_string(i) + " against";
  }
  ASSERT_EQ(explained.size(), 2 * records.size());

  const std::vector<std::string> fromJson = JsonCommands(json.out);
  const std::vector<std::string> fromPage = PageCommands(page.out);
  // Each record: its failed expectation on base, nothing qualified against,
  // and its change with a command for each side.
  EXPECT_EQ(fromJson.size(), 4 * records.size());
  EXPECT_EQ(std::multiset<std::string>(fromPage.begin(), fromPage.end()),
            std::multiset<std::string>(fromJson.begin(), fromJson.end()));
  std::map<std::string, size_t> shown;
  for (const auto& source : {std::make_pair("the JSON", fromJson), std::make_pair("the page", fromPage)}) {
    for (const std::string& command : source.second) {
      SCOPED_TRACE(std::string(source.first) + ": " + command);
      const SToolRun pasted = RunProgram(
          "/bin/bash", {"-c", "PATH='" + fs::path(BQX_TOOL_PATH).parent_path().string() + "':\"$PATH\"; " + command},
          "", Scratch());
      const auto found = explained.find(pasted.out);
      EXPECT_TRUE(found != explained.end()) << "explains no listed case:\n" << pasted.out << pasted.err;
      if (found != explained.end()) ++shown[found->second];
    }
  }
  // Each case is shown by its commands: two on each side, from each source.
  EXPECT_EQ(shown.size(), explained.size());
  for (const auto& seen : shown) EXPECT_EQ(seen.second, 4u) << seen.first;
}

// The page holds every byte of a record, an answer and a path in escapes: it
// is plain ASCII, no markup of the record's survives, and the figures are
// the JSON's.
TEST_F(ReportTest, PageEscapesEveryByteAndCarriesTheFigures) {
  const std::string hostile =
      std::string("1|IsoCode|<u>\"&'\x01\xff\\|1|7|<script>x</script>|1|IsoCode|<u>\"&'\x01\xff\\");
  const std::string batch = Line("1", hostile, "-") + Line("1", kFiatTie) + Line("1", "<i>");
  const SToolRun page = Report({}, batch);
  ASSERT_EQ(page.status, 1) << page.err;
  for (unsigned char c : page.out) {
    ASSERT_TRUE((c >= 0x20 && c < 0x7F) || c == '\n') << static_cast<int>(c);
  }
  EXPECT_EQ(page.out.find("<script>x"), std::string::npos);
  EXPECT_EQ(page.out.find("<u>"), std::string::npos);
  EXPECT_EQ(page.out.find("<i>"), std::string::npos);
  EXPECT_NE(page.out.find("data-answer=\"7|&lt;script&gt;x&lt;/script&gt;\" data-count=\"1\""), std::string::npos)
      << page.out;
  EXPECT_NE(
      page.out.find("&lt;u&gt;&quot;&amp;&#39;<span class=\"esc\">\\x01</span><span class=\"esc\">\\xff</span>\\\\"),
      std::string::npos);
  EXPECT_EQ(page.out.find("http:"), std::string::npos);
  EXPECT_EQ(page.out.find("https:"), std::string::npos);
  EXPECT_NE(page.out.find("data-side=\"base\" data-algorithm=\"1\" data-kind=\"ambiguous\" data-count=\"1\""),
            std::string::npos);
  EXPECT_NE(page.out.find("data-side=\"base\" data-algorithm=\"1\" data-kind=\"parse-failed\" data-count=\"1\""),
            std::string::npos);
}

TEST_F(ReportTest, UsageAndLoadingErrors) {
  const struct {
    std::vector<std::string> args;
    std::string words;
  } rows[] = {
      {{"--against"}, "--against needs a side"},
      {{"--against", "--json"}, "--against needs a side"},
      {{"--config", "x.xml"}, "report takes one side before --against"},
      {{"--against", "--config", (dir.Path() / "missing.xml").string()},
       "ecu-identify: side --against (" + (dir.Path() / "missing.xml").string() + "): cannot read configuration file " +
           (dir.Path() / "missing.xml").string() + ": "},
      {{"--bogus"}, "unknown option '--bogus'"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.words);
    const SToolRun run = Report(row.args, Line("1", kFiatChosen));
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(row.words), std::string::npos) << run.err;
  }
  const SToolRun none = RunCommand("report", {});
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("report takes a batch FILE or -"), std::string::npos) << none.err;
  const SToolRun unwritable = Report({"-o", (dir.Path() / "no" / "such.html").string()}, Line("1", kFiatChosen));
  EXPECT_EQ(unwritable.status, 2);
  EXPECT_NE(unwritable.err.find("cannot write"), std::string::npos) << unwritable.err;
}

// ---------------------------------------------------------------------------
// The result alone, fed outcomes in this process.

SSideOutcome Outcome(EReportKind kind, const std::string& answer = "") {
  SSideOutcome o;
  o.kind = kind;
  o.found = !answer.empty();
  o.answer = answer;
  if (kind == EReportKind::kNothingQualified) o.reasonKey = "no-level";
  return o;
}

// Lists are capped with the full count, the words of a case are asked only
// when it is listed and kept no longer than a record, and answers come most
// frequent first with the rest counted.
TEST(ReportResultTest, ListsAreCappedAndAnswersRankedWithTheRestCounted) {
  SReportResult result;
  result.sides.resize(1);
  result.sides[0].side = "base";
  CReportBuilder builder(result);
  size_t asked = 0;
  tool::SCaseSource source;
  // explain's words quote the record's values, which may be long.
  source.words = [&asked](size_t) {
    ++asked;
    tool::SSideWords words;
    words.outcome = std::string(3 * tool::kRecordKept, 'v');
    words.details = {std::string(3 * tool::kRecordKept, 'd')};
    return words;
  };
  const SSideOutcome tie = Outcome(EReportKind::kAmbiguous);
  for (uint64_t line = 1; line <= 250; ++line) builder.AddCase(line, 1, "r", nullptr, &tie, source);
  // Answer k is chosen k + 1 times, for k from 0 to 59.
  uint64_t line = 1000;
  for (int k = 0; k < 60; ++k) {
    const SSideOutcome chosen = Outcome(EReportKind::kChosen, std::to_string(k) + "|V");
    for (int n = 0; n <= k; ++n) builder.AddCase(line++, 1, "r", nullptr, &chosen, source);
  }
  builder.Finish();
  const tool::SSideFigures& side = result.sides[0];
  ASSERT_EQ(side.look.size(), 1u);
  EXPECT_EQ(side.look[0].count, 250u);
  EXPECT_EQ(side.look[0].cases.size(), tool::kListedPerGroup);
  EXPECT_EQ(side.look[0].cases.back().line, tool::kListedPerGroup);
  EXPECT_EQ(asked, tool::kListedPerGroup);
  EXPECT_EQ(side.look[0].cases[0].outcome.size(), tool::kRecordKept);
  EXPECT_EQ(side.look[0].cases[0].details.at(0).size(), tool::kRecordKept);
  const tool::SAlgorithmFigures& algo = side.algorithms.at(1);
  ASSERT_EQ(algo.answers.size(), tool::kAnswersShown);
  EXPECT_EQ(algo.answers.front().answer, "59|V");
  EXPECT_EQ(algo.answers.front().count, 60u);
  EXPECT_EQ(algo.answers.back().count, 11u);
  EXPECT_EQ(algo.otherAnswers, 10u);
  EXPECT_EQ(algo.otherAnswerCases, 55u);  // 1 + 2 + ... + 10
  EXPECT_EQ(algo.kinds[static_cast<size_t>(EReportKind::kChosen)], 1830u);
}

// A case that the module answers otherwise than the library's decision is
// counted on its side and listed with both answers, whatever its kind.
TEST(ReportResultTest, ModuleThatDisagreesIsListed) {
  SReportResult result;
  result.sides.resize(1);
  result.sides[0].side = "base";
  CReportBuilder builder(result);
  SSideOutcome chosen = Outcome(EReportKind::kChosen, "7|A");
  builder.AddCase(1, 1, "r", nullptr, &chosen, tool::SCaseSource());
  chosen.moduleAgrees = false;
  chosen.moduleAnswer = "-";
  const std::string expected = "7|A";
  builder.AddCase(2, 1, "r", &expected, &chosen, tool::SCaseSource());
  builder.Finish();
  const tool::SSideFigures& side = result.sides[0];
  EXPECT_EQ(side.moduleDisagrees, 1u);
  EXPECT_EQ(side.passed, 1u);
  ASSERT_EQ(side.look.size(), 1u);
  EXPECT_EQ(side.look[0].group, "module-disagrees");
  ASSERT_EQ(side.look[0].cases.size(), 1u);
  EXPECT_EQ(side.look[0].cases[0].line, 2u);
  EXPECT_EQ(side.look[0].cases[0].answer, "7|A");
  EXPECT_EQ(side.look[0].cases[0].moduleAnswer, "-");
  const std::string page = tool::ReportHtml(result);
  EXPECT_NE(page.find("data-figure=\"module-disagrees\" data-count=\"1\""), std::string::npos);
}

// Past the IDs tracked one by one, the cases of further IDs count together,
// in one row and one group each, and the listed cases of a side are capped
// in all: the result's size is bounded whatever the batch's IDs.
TEST(ReportResultTest, FurtherAlgorithmIdsCountTogether) {
  SReportResult result;
  result.sides.resize(1);
  result.sides[0].side = "base";
  CReportBuilder builder(result);
  const SSideOutcome none = Outcome(EReportKind::kNotConfigured);
  const std::string expected = "1|A";
  uint64_t line = 0;
  for (int32_t id = 1; id <= 5000; ++id) {
    for (int n = 0; n < 3; ++n) builder.AddCase(++line, id, "r", &expected, &none, tool::SCaseSource());
  }
  builder.Finish();
  const tool::SSideFigures& side = result.sides[0];
  EXPECT_EQ(side.algorithms.size(), tool::kAlgorithmsTracked);
  EXPECT_EQ(side.otherAlgorithms.cases, 3 * (5000 - tool::kAlgorithmsTracked));
  EXPECT_EQ(side.failed, 15000u);
  // Each ID's failed expectations first, then its cases as not configured.
  ASSERT_EQ(side.look.size(), 2 * (tool::kAlgorithmsTracked + 1));
  for (size_t i = 0; i < side.look.size(); ++i) {
    const bool first = i <= tool::kAlgorithmsTracked;
    EXPECT_EQ(side.look[i].group, first ? "failed-expectation" : "not-configured") << i;
    EXPECT_EQ(side.look[i].otherIds, i == tool::kAlgorithmsTracked || i + 1 == side.look.size()) << i;
  }
  EXPECT_EQ(side.look.back().count, 3 * (5000 - tool::kAlgorithmsTracked));
  size_t listed = 0;
  for (const tool::SLookGroup& g : side.look) listed += g.cases.size();
  EXPECT_EQ(listed, 2 * (3 * tool::kAlgorithmsTracked + tool::kListedPerGroup));
}

// Two sides: each case counts once in the matrix; a change is a change of
// answer or of outcome kind, and the changes of answer are split as diff
// splits them.
TEST(ReportResultTest, MatrixAndChanges) {
  SReportResult result;
  result.sides.resize(2);
  result.sides[0].side = "base";
  result.sides[1].side = "against";
  CReportBuilder builder(result);
  const struct {
    SSideOutcome before, after;
  } rows[] = {
      {Outcome(EReportKind::kChosen, "1|A"), Outcome(EReportKind::kChosen, "1|A")},
      {Outcome(EReportKind::kChosen, "1|A"), Outcome(EReportKind::kChosen, "2|B")},
      {Outcome(EReportKind::kChosen, "1|A"), Outcome(EReportKind::kNothingQualified)},
      {Outcome(EReportKind::kParseFailed), Outcome(EReportKind::kChosen, "1|A")},
      {Outcome(EReportKind::kAmbiguous), Outcome(EReportKind::kNothingQualified)},
      {Outcome(EReportKind::kNeverAnswers), Outcome(EReportKind::kNeverAnswers)},
  };
  uint64_t line = 0;
  for (const auto& row : rows) {
    const SSideOutcome both[] = {row.before, row.after};
    builder.AddCase(++line, 1, "r", nullptr, both, tool::SCaseSource());
  }
  builder.Finish();
  auto cell = [&result](EReportKind b, EReportKind a) {
    return result.matrix[static_cast<size_t>(b)][static_cast<size_t>(a)];
  };
  EXPECT_EQ(cell(EReportKind::kChosen, EReportKind::kChosen), 2u);
  EXPECT_EQ(cell(EReportKind::kChosen, EReportKind::kNothingQualified), 1u);
  EXPECT_EQ(cell(EReportKind::kAmbiguous, EReportKind::kNothingQualified), 1u);
  EXPECT_EQ(cell(EReportKind::kNeverAnswers, EReportKind::kNeverAnswers), 1u);
  EXPECT_EQ(result.changed, 4u);
  EXPECT_EQ(result.foundToOther, 1u);
  EXPECT_EQ(result.foundToNone, 1u);
  EXPECT_EQ(result.noneToFound, 1u);
  ASSERT_EQ(result.changes.size(), 4u);
  EXPECT_EQ(result.changes[0].line, 2u);
  EXPECT_EQ(result.changes[3].beforeAnswer, "-");
  EXPECT_EQ(result.sides[1].kinds[static_cast<size_t>(EReportKind::kNothingQualified)], 2u);
}

}  // namespace
