/*
 * Holds the explain command's report to its wording and to the library's own answers. One table
 * test builds reports in this process: it fills a router with the example algorithms and passes
 * each record through ExplainRecord and then ExplainText. The fixture's tests start the built tool
 * instead and read its exit status and its text or JSON output. The last test sends generated
 * records through both explain and plain identification and demands the same answer and status
 * from the two runs.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "config/factory.h"
#include "interface/router.h"
#include "support/small_records.h"
#include "support/example_algorithms.h"
#include "support/temp_dir.h"
#include "analysis/explain_report.h"
#include "tools/tests/module_folder.h"
#include "tools/tests/tool_runner.h"

using bqx::CRouter;
using bqx::SAlgoMaker;

namespace {

namespace fs = std::filesystem;

class ExplainTest : public ModuleFolderTest {
 protected:
  SToolRun Explain(std::vector<std::string> args) const { return RunCommand("explain", std::move(args)); }
  // With no command word before the options the tool identifies: status 0 means an answer was
  // found, and standard output then holds it.
  SToolRun Identify(const std::string& algoId, const std::string& record) const {
    return RunProgram(BQX_TOOL_PATH, {"--library", Module().string(), algoId, record}, "", Scratch());
  }
};

// The report's words for each kind of outcome, built in this process by the
// code the tool runs, over the example configuration's objects.
TEST(ExplainReportTest, ReportsShowEachKindOfOutcome) {
  struct SCase {
    const char* name;
    std::string algoId;
    std::string record;
    int status;
    std::vector<std::string> lines;  // each must appear in the report
  };
  // A record is a count and that many name and value pairs from the ECU, then a candidate count
  // and, for each candidate, its ID, name, pair count and pairs. In the first Renault record
  // DiagVersion 4 and SoftVersion1 5 are delivered; candidates 1 and 2 expect both and tie at
  // level 2, so the rule drops to level 1, where 3|C, expecting DiagVersion alone, is the answer.
  const SCase cases[] = {
      {"Fiat chosen",
       "1",
       "1|IsoCode|4711|2|7|A|1|IsoCode|4711|9|B|1|IsoCode|4712",
       0,
       {"#1 7|A: carries the ISO code 1 time", "IsoCode = \"4712\"  delivered with another value: \"4711\"",
        "outcome: chosen: the only candidate expecting the ECU's ISO code IsoCode = \"4711\"", "answer: 7|A"}},
      {"Fiat ambiguous",
       "1",
       "1|IsoCode|1|2|7|A|1|IsoCode|1|9|B|1|IsoCode|1",
       1,
       {"outcome: ambiguous: 2 expected parameters carry the ISO code IsoCode = \"1\" (candidates 7, 9)",
        "answer: none"}},
      {"Fiat without the ISO code",
       "1",
       "1|Other|1|1|7|A|1|IsoCode|1",
       1,
       {"outcome: the ECU delivered no identification parameter named \"IsoCode\"", "IsoCode = \"1\"  not delivered",
        "nearest: 7|A (0 of 1 expected parameters agree"}},
      {"Renault tie given up",
       "10",
       "2|DiagVersion|4|SoftVersion1|5|3|1|A|2|DiagVersion|4|SoftVersion1|5|2|B|2|DiagVersion|4|SoftVersion1|5|"
       "3|C|1|DiagVersion|4",
       0,
       {"#1 1|A: count 2 of 2 expected; qualifies at level 2", "level 2 given up: 2 candidates tie (1, 2)",
        "outcome: chosen at level 1 of 2", "answer: 3|C"}},
      {"Renault nothing qualifies",
       "10",
       "1|DiagVersion|4|1|1|A|2|DiagVersion|4|Other|1",
       1,
       {"count 1 of 2 expected; qualifies at no level", "Other = \"1\"  not looked at by this rule",
        "outcome: no candidate agrees completely at any level from 1 down to 1", "nearest: 1|A"}},
      {"Mercedes group fall-back",
       "20",
       "2|D|x|M|y|3|1|A|2|DIAG|x|MB_NUMBER|y|2|B|2|DIAG|x|MB_NUMBER|y|3|C|1|DIAG|x",
       0,
       {"group 1 given up: 2 candidates (1, 2)", "#3 3|C: group 2 (expects only DIAG = first value)",
        "the first identification value counts as the DIAG value", "answer: 3|C"}},
      {"Mercedes with three values",
       "20",
       "3|A|x|B|y|C|z|1|1|A|1|DIAG|x",
       1,
       {"outcome: the record has 3 identification parameters; the rule answers only with 1 or 2"}},
      {"PSA by default after the sort",
       "11",
       "1|A|1|3|7|X|1|A|2|8|W|0|9|Y|2|A|1|B|2",
       0,
       {"#1 9|Y: place 1 after the sort; kept out: not delivered with the expected value: B",
        "#3 8|W: place 3 after the sort; qualifies", "outcome: chosen by default", "answer: 8|W"}},
      {"PSA duplicates",
       "11",
       "2|A|1|A|1|1|7|X|2|A|1|B|2",
       1,
       {"kept out: not delivered with the expected value: B", "B = \"2\"  not delivered"}},
      {"CNH", "2", "1|A|1|1|7|X|1|A|1", 1, {"outcome: this algorithm never answers", "#1 7|X", "answer: none"}},
      {"parse failure",
       "11",
       "2|A|1|B",
       1,
       {"parse: failed: field 0 announces 2 identification parameters, but the record ends before them",
        "outcome: the record could not be parsed"}},
      {"group cut short",
       "11",
       "1|A|1|2|5|X|1|A|1|6|Y|2|A|1",
       0,
       {"parse: the record ends inside the candidate group that starts at field 9; that group was dropped",
        "candidates (1)", "answer: 5|X"}},
      {"not configured", "3", "1|A|1|1|7|X|0", 1, {"outcome: algorithm ID 3 is not configured"}},
      // Control bytes inside a quoted value show escaped, never as the line
      // ends and tabs of the report itself.
      {"control bytes in values",
       "11",
       std::string("1|A|v\r\t\x01\x7f\\|1|7|X|1|A|w\r\n"),
       1,
       {"1. A = \"v\\r\\t\\x01\\x7f\\\\\"\n", "A = \"w\\r\\n\"  "}},
      // Well-formed UTF-8 shows as its characters; every other byte above
      // 127 (a lone byte, an overlong form, a surrogate, a sequence cut
      // short, beyond U+10FFFF) and the control codes U+0080 to U+009F as
      // \xHH, byte by byte.
      {"bytes that are no UTF-8 in values",
       "11",
       "1|A|\xc3\xa9\xff\xc0\xaf\xed\xa0\x80\xe2\x82\xf4\x90\x80\x80\xc2\x9b\xf0\x9d\x84\x9e|1|7|X|1|A|w",
       1,
       {"1. A = \"\xc3\xa9\\xff\\xc0\\xaf\\xed\\xa0\\x80\\xe2\\x82\\xf4\\x90\\x80\\x80\\xc2\\x9b\xf0\x9d\x84\x9e\"\n"}},
  };
  CRouter router;
  AddExampleAlgorithms(router);
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    tool::SExplainReport report;
    report.algoId = std::stoi(c.algoId);
    // The caller fills in ID and class name before ExplainRecord runs. FindAlgoMaker can return
    // null, and className then keeps its default.
    if (const SAlgoMaker* maker = bqx::FindAlgoMaker(report.algoId)) report.className = maker->className;
    // What FindAlgo returns goes in as it is, also for the unconfigured ID 3: ExplainRecord has to
    // turn that into the "not configured" outcome.
    tool::ExplainRecord(router.FindAlgo(report.algoId), c.record, report);
    const std::string text = tool::ExplainText(report);
    // found alone decides the status here, so the unconfigured ID 3 counts as 1, while the tool
    // itself exits with 2 for it, as the next test expects.
    EXPECT_EQ(report.found ? 0 : 1, c.status) << text;
    for (const std::string& line : c.lines) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
}

// A few of the same reports from the built tool, checked against the module.
TEST_F(ExplainTest, TheToolWritesTheReportAndChecksItWithTheModule) {
  struct SCase {
    std::string algoId;
    std::string record;
    int status;
    std::vector<std::string> lines;
  };
  // The statuses stand for an answer (0), no answer (1) and an ID outside the configuration (2).
  // The comparison with the module must agree in all three, as both sides can also agree on having
  // no answer.
  const SCase cases[] = {
      {"10",
       "2|DiagVersion|4|SoftVersion1|5|3|1|A|2|DiagVersion|4|SoftVersion1|5|2|B|2|DiagVersion|4|SoftVersion1|5|"
       "3|C|1|DiagVersion|4",
       0,
       {"algorithm 10 (CRenaultAlgo), looks up \"DiagVersion\", \"SoftVersion1\", \"SoftVersion2\"",
        "level 2 given up: 2 candidates tie (1, 2)", "answer: 3|C", "gives the same answer"}},
      {"1", "1|IsoCode|1|2|7|A|1|IsoCode|1|9|B|1|IsoCode|1", 1, {"outcome: ambiguous:", "gives the same answer"}},
      {"3", "1|A|1|1|7|X|0", 2, {"outcome: algorithm ID 3 is not configured", "gives the same answer"}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.algoId + " " + c.record);
    const SToolRun run = Explain({c.algoId, c.record});
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    for (const std::string& line : c.lines) EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  }
}

TEST_F(ExplainTest, JsonCarriesTheSameReport) {
  const SToolRun run = Explain({"--json", "11", "1|A|\xe9|2|5|X|1|A|\xe9|6|Y|1|A|\"q\""});
  EXPECT_EQ(run.status, 0) << run.err;
  for (const std::string piece :
       {"\"algorithm\": {\"id\": 11, \"class\": \"CPsaAlgo\"", "{\"name\": \"A\", \"value\": \"\\u00e9\"}",
        "\"kind\": \"chosen\"", "\"answer\": \"5|X\"", "\"same\": true",
        "{\"name\": \"A\", \"value\": \"\\\"q\\\"\", \"status\": \"different\", \"delivered\": \"\\u00e9\"}"}) {
    EXPECT_NE(run.out.find(piece), std::string::npos) << piece << "\n" << run.out;
  }
}

// The module's and the configuration's paths in the JSON report show their
// characters, whatever the module's folder is named: UTF-8 as code points
// (beyond U+FFFF as a surrogate pair), any other byte as itself.
TEST_F(ExplainTest, JsonShowsThePathsCharacters) {
  struct SCase {
    const char* name;
    std::string folder;
    std::string shown;
  };
  // U+1D11E, stored as F0 9D 84 9E, must come out as the pair D834 DD1E: less 0x10000 it is
  // 0xD11E, whose upper bits give 0x34 and whose low ten bits give 0x11E.
  const SCase cases[] = {
      {"Cyrillic and a character beyond U+FFFF", "\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd \xf0\x9d\x84\x9e",
       "\\u0418\\u0432\\u0430\\u043d \\ud834\\udd1e"},
      {"a byte that is not UTF-8", "caf\xe9", "caf\\u00e9"},
      {"a quote and a backslash", "a\"b\\c", "a\\\"b\\\\c"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir.Path() / c.folder;
    ASSERT_TRUE(fs::create_directory(folder));
    // Module and configuration are copied together: the tool is told just the module's path, and
    // the report must name the XML file in the same folder.
    fs::copy_file(Module(), folder / "Brundelquaxite.so");
    fs::copy_file(dir.Path() / "Brundelquaxite.xml", folder / "Brundelquaxite.xml");
    const SToolRun run = RunProgram(BQX_TOOL_PATH,
                                    {"explain", "--json", "--library", (folder / "Brundelquaxite.so").string(), "1",
                                     "1|IsoCode|4711|1|7|ECU_A|1|IsoCode|4711"},
                                    "", dir.Path() / "scratch");
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    // The temporary directory's path goes in unescaped, so the expectation needs it to hold no
    // character that the JSON form escapes.
    const std::string shown = dir.Path().string() + "/" + c.shown;
    for (const std::string& piece : {"\"configuration\": \"" + shown + "/Brundelquaxite.xml\",",
                                     "\"module\": \"" + shown + "/Brundelquaxite.so\","}) {
      EXPECT_NE(run.out.find(piece), std::string::npos) << piece << "\n" << run.out;
    }
  }
}

// The report's answer is the library's: over many generated records, the
// answer explain shows equals what identification through the module gives.
TEST_F(ExplainTest, AnswerEqualsTheModulesForGeneratedRecords) {
  // The modulus in the loop has to equal the number of IDs here; 150 rounds give each ID 30
  // records.
  const char* const algoIds[] = {"1", "2", "10", "11", "20"};
  // The fixed seed repeats the same records from run to run, and the trace below names the ID and
  // record of a failing round.
  std::mt19937 random(20261222);
  for (int round = 0; round < 150; ++round) {
    const std::string algoId = algoIds[round % 5];
    const std::string record = RandomSmallRecord(random);
    SCOPED_TRACE(algoId + " " + record);
    const SToolRun explained = Explain({algoId, record});
    const SToolRun identified = Identify(algoId, record);
    ASSERT_NE(explained.out.find("gives the same answer"), std::string::npos) << explained.out << explained.err;
    // The identification run's whole output is looked for, so any line end it prints is part of
    // the match. A status other than 0 has to pair with "answer: none".
    const std::string answer = identified.status == 0 ? "answer: " + identified.out : "answer: none";
    EXPECT_NE(explained.out.find(answer), std::string::npos) << explained.out;
    EXPECT_EQ(explained.status, identified.status);
  }
}

}  // namespace
