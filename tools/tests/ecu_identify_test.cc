/*
 * Runs the built ecu-identify tool on small made-up records and compares its exit status, standard
 * output and standard error with what is expected. The fixture first lays out a folder with a copy
 * of the module and its configuration, then the tests go through Run, which points the tool at
 * that copy, or through RunBare or RunProgram where the arguments, the working folder or the
 * output target matter. The results use one scale: 0 when the question was answered or the batch
 * passed, 1 when no variant was found or a batch case failed, and 2 when the tool could not do
 * what was asked. Most checks compare messages word for word, so a change to the tool's wording
 * has to be made here too.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tools/tests/tool_runner.h"

namespace {

namespace fs = std::filesystem;

// One entry per algorithm ID, with the parameter names the records use.
const char kConfiguration[] = R"(<BRUNDELQUAXITE>
  <SHORT_NAME>Workshop set</SHORT_NAME>
  <ALGORITHMS>
    <ALGORITHM><ID>1</ID><SHORT_NAME>Fiat</SHORT_NAME><ISOCODE_NAME>IsoCode</ISOCODE_NAME></ALGORITHM>
    <ALGORITHM><ID>2</ID><SHORT_NAME>CNH</SHORT_NAME></ALGORITHM>
    <ALGORITHM><ID>10</ID><SHORT_NAME>Renault</SHORT_NAME>
      <DIAGVERSION_NAME>DiagVersion</DIAGVERSION_NAME>
      <SOFTVERSION1_NAME>SoftVersion1</SOFTVERSION1_NAME>
      <SOFTVERSION2_NAME>SoftVersion2</SOFTVERSION2_NAME></ALGORITHM>
    <ALGORITHM><ID>11</ID><SHORT_NAME>PSA</SHORT_NAME></ALGORITHM>
    <ALGORITHM><ID>20</ID><SHORT_NAME>Mercedes</SHORT_NAME>
      <DIAG_NAME>DIAG</DIAG_NAME><MB_NUMBER_NAME>MB_NUMBER</MB_NUMBER_NAME></ALGORITHM>
  </ALGORITHMS>
</BRUNDELQUAXITE>
)";

// Candidate 7 alone expects the ECU's ISO code.
const std::string kFiatRecord = "1|IsoCode|4711|2|7|ECU_A|1|IsoCode|4711|9|ECU_B|1|IsoCode|4712";
// The answer ends with the record's last field, so a stray line end changes it.
const std::string kLastFieldRecord = "1|IsoCode|4711|1|7|ECU_A|1|IsoCode|4711";
// Both candidates fit the three readings: 31 expects all of them, 32 expects DiagVersion 44 alone.
// The tests expect 31|R_FULL, and the batch test names 32|R_DIAG on purpose to get a failing case.
const std::string kRenaultRecord =
    "3|DiagVersion|44|SoftVersion1|0A12|SoftVersion2|B7|2|31|R_FULL|3|DiagVersion|44|SoftVersion1|0A12|"
    "SoftVersion2|B7|32|R_DIAG|1|DiagVersion|44";
// The readings are A=1 and B=2. Candidate 41 expects A=1 and fits too, but 40 expects both and
// must win although it is listed second, so a tool that took the first fit would answer 41|P_A and
// fail.
const std::string kPsaRecord = "2|A|1|B|2|2|41|P_A|1|A|1|40|P_AB|2|A|1|B|2";
// Candidate 50 expects both readings and 51 expects DIAG alone; both fit, and 50|M_FULL is the
// expected answer.
const std::string kMercedesRecord =
    "2|DIAG|0x4021|MB_NUMBER|2129007700|2|50|M_FULL|2|DIAG|0x4021|MB_NUMBER|2129007700|51|M_DIAG|1|DIAG|0x4021";

// Binary mode keeps carriage returns and line feeds as given, which the line-end tests depend on.
// The temporary stream is flushed and closed when the statement ends, so a tool started afterwards
// reads the whole text. An existing file is replaced.
void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The search resumes one character after the start of a hit, not after its end, so overlapping
// hits count: "aa" is found twice in "aaa". Give it a piece that is not empty, since an empty one
// matches at every position and the end.
size_t CountOf(const std::string& text, const std::string& piece) {
  size_t count = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

// A folder holding a copy of the built module beside the configuration
// above; the tool is pointed at it with --library.
class EcuIdentifyTest : public ::testing::Test {
 protected:
  // The folder comes first because everything else is created below it; a failed assertion here
  // ends the set-up and the test body is not run. The configuration must lie beside the module
  // under this very name, as the module looks for it there.
  void SetUp() override {
    ASSERT_FALSE(dir.Path().empty());
    fs::create_directory(Scratch());
    fs::copy_file(BQX_MODULE_PATH, Module());
    WriteText(dir.Path() / "Brundelquaxite.xml", kConfiguration);
  }

  // RunProgram is handed this folder on every run, so it has to exist before the first one. It is
  // kept apart from the folder of the module, whose contents the tests control.
  fs::path Scratch() const { return dir.Path() / "scratch"; }
  // The file name matters: the configuration's name and the messages expected below are built on
  // it.
  fs::path Module() const { return dir.Path() / "Brundelquaxite.so"; }

  // The arguments are taken by value because --library is put in front of them. In front is the
  // place that works for all callers: after a "--" it would be read as a plain argument. A command
  // word in args therefore follows the option, as in "--library M explain 2 -".
  SToolRun Run(std::vector<std::string> args, const std::string& input = "") const {
    args.insert(args.begin(), {"--library", Module().string()});
    return RunBare(args, input);
  }
  // Adds nothing to the arguments, for tests that place --library themselves, leave it out, or
  // need the command word to come first.
  SToolRun RunBare(const std::vector<std::string>& args, const std::string& input = "") const {
    return RunProgram(BQX_TOOL_PATH, args, input, Scratch());
  }

  // What the tool says when a configured algorithm finds no variant: that,
  // and the explain command that asks the same question.
  std::string NoVariant(const std::string& algoId, const std::string& record) const {
    // The record goes between single quotes as it is, so this helper fits records without a single
    // quote or control bytes. Records that need more quoting are covered by the test that pastes
    // the hint into bash.
    return "ecu-identify: no variant found for algorithm ID " + algoId +
           "\necu-identify: see why with: ecu-identify explain --library " + Module().string() + " " + algoId + " '" +
           record + "'\n";
  }
  std::string NotConfigured(const std::string& algoId) const {
    // The tool prints the real path of the configuration, so the folder is resolved here as well;
    // without that the texts would differ wherever the temporary folder is reached through a link.
    // fs::canonical needs the folder to exist, which SetUp has seen to.
    return "ecu-identify: algorithm ID " + algoId + " is not configured in " +
           (fs::canonical(dir.Path()) / "Brundelquaxite.xml").string() + " (see 'ecu-identify check-config')\n";
  }

  // GoogleTest builds a new fixture object for every test, so each test has a TempDir object of
  // its own and lays its files out from the start.
  TempDir dir;
};

// Separates "no variant" (status 1, with the explain hint) from "cannot be asked" (status 2). An
// algorithm that is configured but never answers belongs to the first kind, an ID absent from the
// configuration to the second.
TEST_F(EcuIdentifyTest, SingleRecordPrintsTheAnswerAndExitsByWhetherAVariantWasFound) {
  struct SCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  // kFiatRecord reads: one reading, IsoCode 4711, then two candidates, 7|ECU_A expecting 4711 and
  // 9|ECU_B expecting 4712, so the answer is 7|ECU_A. Two cases guard the argument parser: "-3"
  // must be taken as a number, not an option, and after "--" a record may start with a dash.
  const SCase cases[] = {
      {"found by ISO code", {"1", kFiatRecord}, 0, "7|ECU_A\n", ""},
      {"found by versions", {"10", kRenaultRecord}, 0, "31|R_FULL\n", ""},
      {"most specific candidate", {"11", kPsaRecord}, 0, "40|P_AB\n", ""},
      {"found by diagnostic identifier", {"20", kMercedesRecord}, 0, "50|M_FULL\n", ""},
      {"algorithm that never answers", {"2", kFiatRecord}, 1, "", NoVariant("2", kFiatRecord)},
      {"no candidate expects the code",
       {"1", "1|IsoCode|1|1|7|ECU_A|1|IsoCode|2"},
       1,
       "",
       NoVariant("1", "1|IsoCode|1|1|7|ECU_A|1|IsoCode|2")},
      {"algorithm ID not configured", {"3", kFiatRecord}, 2, "", NotConfigured("3")},
      {"negative algorithm ID is no option", {"-3", kFiatRecord}, 2, "", NotConfigured("-3")},
      {"record without candidates", {"1", "1|IsoCode|4711"}, 1, "", NoVariant("1", "1|IsoCode|4711")},
      {"record that looks like an option", {"--", "1", "-1|x"}, 1, "", NoVariant("1", "-1|x")},
  };
  // The case name is added to any failure inside the loop, as the assertions share the same lines
  // for all cases.
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SToolRun run = Run(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    // Without --trace nothing of the library's trace shows.
    EXPECT_EQ(run.err, c.err);
  }

  // The command may be named; it comes first, before its options.
  const SToolRun named = RunBare({"identify", "--library", Module().string(), "1", kFiatRecord});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_EQ(named.out, "7|ECU_A\n");
}

// One line end is dropped, either a line feed or a carriage return with its line feed; a carriage
// return alone is data. kLastFieldRecord ends in the value the candidate expects, so a byte too
// many turns 4711 into another value and the tool finds nothing, which makes the fault show as
// status 1.
TEST_F(EcuIdentifyTest, RecordFromStandardInputOrFileLosesOneTrailingLineFeed) {
  WriteText(dir.Path() / "record", kLastFieldRecord + "\n");
  WriteText(dir.Path() / "record2", kLastFieldRecord + "\n\n");
  WriteText(dir.Path() / "record3", kLastFieldRecord + "\r\n");
  struct SCase {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    int status;
  };
  // With two line ends one stays behind: "4711\r\n\r\n" becomes "4711\r\n", which is not the ISO
  // code 4711. The same rule is tried on a file, with the option before and after the ID.
  const SCase cases[] = {
      {"stdin with line feed", {"1", "-"}, kLastFieldRecord + "\n", 0},
      {"stdin without line feed", {"1", "-"}, kLastFieldRecord, 0},
      {"stdin with two line feeds keeps one", {"1", "-"}, kLastFieldRecord + "\n\n", 1},
      {"stdin with carriage return and line feed", {"1", "-"}, kLastFieldRecord + "\r\n", 0},
      {"stdin with a carriage return alone keeps it", {"1", "-"}, kLastFieldRecord + "\r", 1},
      {"stdin with two line ends keeps one", {"1", "-"}, kLastFieldRecord + "\r\n\r\n", 1},
      {"file with line feed", {"1", "--record-file", (dir.Path() / "record").string()}, "", 0},
      {"file option after the ID with =", {"--record-file=" + (dir.Path() / "record").string(), "1"}, "", 0},
      {"file with carriage return and line feed", {"1", "--record-file", (dir.Path() / "record3").string()}, "", 0},
      {"file with two line feeds keeps one", {"1", "--record-file", (dir.Path() / "record2").string()}, "", 1},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SToolRun run = Run(c.args, c.input);
    EXPECT_EQ(run.status, c.status) << run.err;
    // A record that kept a stray byte must give no output at all, not an answer for some other
    // value.
    EXPECT_EQ(run.out, c.status == 0 ? "7|ECU_A\n" : "");
  }
}

// On Linux, writes to /dev/full fail with "No space left on device", so a tool that did not check
// its output, including the final flush, would report success here. A new command that prints to
// standard output belongs in this list.
TEST_F(EcuIdentifyTest, FailedWriteToStandardOutputIsAnErrorForEveryCommand) {
  const std::string module = Module().string();
  const std::vector<std::vector<std::string>> commands = {
      {"--library", module, "1", kFiatRecord},
      {"--library", module, "--batch", "-"},
      {"explain", "--library", module, "1", kFiatRecord},
      {"explain", "--library", module, "--json", "1", kFiatRecord},
      {"check-config", "--library", module},
      {"check-config", "--library", module, "--json"},
      {"explain", "--all", "--library", module, kFiatRecord},
      {"lint", "--library", module, "1", "0|1|7|A|1|IsoCode|5"},
      {"diff", "--library", module, "--library", module, "-"},
      {"--help"},
      {"--version"},
  };
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(args[0] + " " + args[args.size() - 1]);
    // The input is a batch of one passing case. It serves the commands that read "-", the batch
    // run and diff; the others get it too and have no use for it. RunProgram is called directly
    // because its last argument sends standard output to the device.
    const SToolRun run = RunProgram(BQX_TOOL_PATH, args, "1\t" + kFiatRecord + "\t7|ECU_A\n", Scratch(),
                                    fs::current_path(), "/dev/full");
    // The lost output outweighs the result: the record has an answer and the batch passes, yet the
    // status is 2. The size check below comes before args[2] is read because --help and --version
    // are lists of one argument.
    EXPECT_EQ(run.status, 2);
    // A batch's summary goes to standard error, before the failed write is told.
    const std::string summary = args.size() > 2 && args[2] == "--batch" ? "1 passed, 0 failed\n" : "";
    EXPECT_EQ(run.err, summary + "ecu-identify: write error: No space left on device\n");
  }
}

// Scripts read the answer from standard output, so the trace has to stay on standard error. The
// pieces are searched for rather than compared whole, since the trace holds more than these lines;
// the blanks before their line feeds are part of the text.
TEST_F(EcuIdentifyTest, TraceOptionShowsTheLibraryTraceApartFromTheAnswer) {
  const SToolRun run = Run({"--trace", "1", kFiatRecord});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "7|ECU_A\n");
  EXPECT_NE(run.err.find("ALGORITHM ID : 1\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("FindEcuVariant input:" + kFiatRecord + "\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Ecu Variant has been found \nEcuVariant : \nId 7 Name ECU_A \n"), std::string::npos)
      << run.err;

  // The tool's own messages show with the trace as without it.
  const SToolRun none = Run({"--trace", "2", kFiatRecord});
  // The trace leaves the exit status alone: a run without a variant still ends with 1.
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("FindEcuVariant input:"), std::string::npos);
  EXPECT_NE(none.err.find("ecu-identify: no variant found for algorithm ID 2\n"), std::string::npos);
}

// Covers a batch that mixes passing, failing, unchecked and unreadable lines, first from a file
// with the trace, then from standard input without it, then as JSON. Comments and blank lines are
// skipped but counted, so reported numbers match the file.
TEST_F(EcuIdentifyTest, BatchMarksEachCaseAndClosesWithTheCount) {
  const std::string batch =
      "# regression cases\n"
      "1\t" +
      kFiatRecord +
      "\t7|ECU_A\n"
      "\n"
      "10\t" +
      kRenaultRecord +
      "\t32|R_DIAG\n"
      "2\t" +
      kFiatRecord +
      "\t-\n"
      "11\t" +
      kPsaRecord +
      "\n"
      "x1\t" +
      kFiatRecord +
      "\t7|ECU_A\n"
      "1 " +
      kFiatRecord +
      "\n"
      "20\t" +
      kMercedesRecord + "\t50|M_FULL\r\n";
  WriteText(dir.Path() / "cases", batch);
  // Standard output is a batch of the cases run, each expecting the answer
  // given; failures and the summary go to standard error.
  const std::string expected = "1\t" + kFiatRecord +
                               "\t7|ECU_A\n"
                               "10\t" +
                               kRenaultRecord +
                               "\t31|R_FULL\n"
                               "2\t" +
                               kFiatRecord +
                               "\t-\n"
                               "11\t" +
                               kPsaRecord +
                               "\t40|P_AB\n"
                               "20\t" +
                               kMercedesRecord + "\t50|M_FULL\n";
  const std::string report =
      "FAIL line 4: expected \"32|R_DIAG\", got \"31|R_FULL\"\n"
      "FAIL line 7: algorithm ID 'x1' is not a number\n"
      "FAIL line 8: expected ALGO_ID<TAB>RECORD or ALGO_ID<TAB>RECORD<TAB>EXPECTED, found 1 field\n"
      "3 passed, 3 failed, 1 run without an expected answer\n";

  const SToolRun fromFile = Run({"--trace", "--batch", (dir.Path() / "cases").string()});
  EXPECT_EQ(fromFile.status, 1);
  EXPECT_EQ(fromFile.out, expected);
  // Between the trace's lines, each line of the report whole.
  std::istringstream reportLines(report);
  // With the trace in between, the report cannot be compared as one text. The line feed in front
  // of each searched line proves that it starts on a line of its own and is not glued to trace
  // output.
  for (std::string line; std::getline(reportLines, line);) {
    EXPECT_NE(fromFile.err.find("\n" + line + "\n"), std::string::npos) << line;
  }
  // One Create for the whole batch: the configuration is read once.
  EXPECT_EQ(CountOf(fromFile.err, "ALGORITHM ID : 1\n"), 1u) << fromFile.err;
  EXPECT_EQ(CountOf(fromFile.err, "FindEcuVariant input:"), 5u);

  // Without the trace, standard error is the report and nothing else, so it can be compared whole.
  const SToolRun fromStdin = Run({"--batch", "-"}, batch);
  EXPECT_EQ(fromStdin.status, 1);
  EXPECT_EQ(fromStdin.out, expected);
  EXPECT_EQ(fromStdin.err, report);

  // The output, read back as a batch, passes whole.
  const SToolRun replay = Run({"--batch", "-"}, fromStdin.out);
  // The case that failed passes now, because the output holds the answer given, 31|R_FULL, and not
  // the 32|R_DIAG that was expected. The two unreadable lines were left out, so five cases remain.
  EXPECT_EQ(replay.status, 0) << replay.err;
  EXPECT_EQ(replay.out, expected);
  EXPECT_EQ(replay.err, "5 passed, 0 failed\n");

  // With --json one document a line, each with its line, answer and outcome.
  const SToolRun json = Run({"--json", "--batch", "-"}, batch);
  // JSON changes the form, not the verdict: the status is still 1. Unreadable lines get a document
  // too, so every case can be accounted for, but without an "id", as no number or no record could
  // be read from them.
  EXPECT_EQ(json.status, 1);
  EXPECT_EQ(json.out,
            "{\"line\": 2, \"id\": 1, \"kind\": \"found\", \"answer\": \"7|ECU_A\", \"expected\": \"7|ECU_A\", "
            "\"outcome\": \"pass\", \"error\": null}\n"
            "{\"line\": 4, \"id\": 10, \"kind\": \"found\", \"answer\": \"31|R_FULL\", \"expected\": \"32|R_DIAG\", "
            "\"outcome\": \"fail\", \"error\": \"expected \\\"32|R_DIAG\\\", got \\\"31|R_FULL\\\"\"}\n"
            "{\"line\": 5, \"id\": 2, \"kind\": \"none\", \"answer\": null, \"expected\": \"-\", "
            "\"outcome\": \"pass\", \"error\": null}\n"
            "{\"line\": 6, \"id\": 11, \"kind\": \"found\", \"answer\": \"40|P_AB\", \"expected\": null, "
            "\"outcome\": \"run\", \"error\": null}\n"
            "{\"line\": 7, \"kind\": \"error\", \"answer\": null, \"expected\": null, \"outcome\": \"fail\", "
            "\"error\": \"algorithm ID 'x1' is not a number\"}\n"
            "{\"line\": 8, \"kind\": \"error\", \"answer\": null, \"expected\": null, \"outcome\": \"fail\", "
            "\"error\": \"expected ALGO_ID<TAB>RECORD or ALGO_ID<TAB>RECORD<TAB>EXPECTED, found 1 field\"}\n"
            "{\"line\": 9, \"id\": 20, \"kind\": \"found\", \"answer\": \"50|M_FULL\", \"expected\": \"50|M_FULL\", "
            "\"outcome\": \"pass\", \"error\": null}\n");
}

// This is how a regression batch is made: record the answers once, keep the output, and replay it
// later. A case without a variant is recorded as "-", so that the replay also notices when an
// answer appears where there was none.
TEST_F(EcuIdentifyTest, BatchThatPassesExitsZeroAndRecordsAnswersItCanReplay) {
  // Without expectations a batch prints cases that expect the answers given;
  // run again, they all pass.
  const std::string cases = "1\t" + kFiatRecord + "\n2\t" + kFiatRecord + "\n20\t" + kMercedesRecord + "\n";
  const SToolRun record = Run({"--batch", "-"}, cases);
  EXPECT_EQ(record.status, 0);
  EXPECT_EQ(record.out,
            "1\t" + kFiatRecord + "\t7|ECU_A\n2\t" + kFiatRecord + "\t-\n20\t" + kMercedesRecord + "\t50|M_FULL\n");
  // The summary has another wording when no case had an expectation; "3 passed" would claim a
  // check that did not take place.
  EXPECT_EQ(record.err, "3 cases run\n");

  const SToolRun replay = Run({"--batch", "-"}, record.out);
  EXPECT_EQ(replay.status, 0);
  // Replaying prints the same text again, so a recorded batch can be run through the tool
  // repeatedly without drifting.
  EXPECT_EQ(replay.out, record.out);
  EXPECT_EQ(replay.err, "3 passed, 0 failed\n");
}

// Tests the limit from both sides, 7 bytes and 6 bytes for a seven-byte answer. The message has to
// give the size needed, so that the user can repeat the run with a number that works.
TEST_F(EcuIdentifyTest, BufferTooSmallSaysHowManyBytesTheAnswerNeeds) {
  // 7|ECU_A is seven bytes: exactly seven fit, with no terminating zero.
  const SToolRun exact = Run({"--buffer-size", "7", "1", kFiatRecord});
  EXPECT_EQ(exact.status, 0);
  EXPECT_EQ(exact.out, "7|ECU_A\n");

  // A cut-off answer such as "7|ECU_" could pass for a real one, so nothing may be printed, and
  // the status is 2 and not the 1 of a missing variant.
  const SToolRun small = Run({"--buffer-size=6", "1", kFiatRecord});
  EXPECT_EQ(small.status, 2);
  EXPECT_EQ(small.out, "");
  EXPECT_EQ(small.err, "ecu-identify: the answer needs 7 bytes but the buffer holds 6; use --buffer-size 7\n");

  // In a batch the same condition fails one case and does not stop the run: the status is 1, and
  // the second case still passes because having no answer needs no room. The failed case is left
  // out of standard output, as there is no answer to record.
  const SToolRun batch =
      Run({"--buffer-size", "6", "--batch", "-"}, "1\t" + kFiatRecord + "\t7|ECU_A\n2\t" + kFiatRecord + "\t-\n");
  EXPECT_EQ(batch.status, 1);
  EXPECT_EQ(batch.out, "2\t" + kFiatRecord + "\t-\n");
  EXPECT_EQ(batch.err,
            "FAIL line 1: the answer needs 7 bytes but the buffer holds 6; use --buffer-size 7\n1 passed, 1 failed\n");
}

// Every way the tool can be set up or called wrongly gives status 2, an empty standard output and
// a message that names the path or value at fault. The folders made first each break one thing, so
// that a case can fail for one reason only.
TEST_F(EcuIdentifyTest, EachErrorNamesTheFileOrValueConcerned) {
  // The tool reports real paths for configuration files, so the expected texts start from the
  // resolved folder.
  const std::string folder = fs::canonical(dir.Path()).string();
  const std::string missingModule = folder + "/missing/Brundelquaxite.so";
  WriteText(dir.Path() / "not-a-module.so", "plain text\n");
  fs::create_directory(dir.Path() / "bare");
  // No configuration is put beside this copy. The link made next points at it, and the message
  // must name the folder "bare" even when the module is opened through "link".
  fs::copy_file(BQX_MODULE_PATH, dir.Path() / "bare" / "Brundelquaxite.so");
  // The module reads the configuration beside its real file, not beside a link to it.
  fs::create_directory(dir.Path() / "link");
  fs::create_symlink(dir.Path() / "bare" / "Brundelquaxite.so", dir.Path() / "link" / "Brundelquaxite.so");
  fs::create_directory(dir.Path() / "empty");
  fs::copy_file(BQX_MODULE_PATH, dir.Path() / "empty" / "Brundelquaxite.so");
  // An empty file and a well-formed file without algorithms are told apart in the messages, so
  // each needs a folder of its own.
  WriteText(dir.Path() / "empty" / "Brundelquaxite.xml", "");
  fs::create_directory(dir.Path() / "unusable");
  fs::copy_file(BQX_MODULE_PATH, dir.Path() / "unusable" / "Brundelquaxite.so");
  WriteText(dir.Path() / "unusable" / "Brundelquaxite.xml",
            "<BRUNDELQUAXITE><SHORT_NAME>x</SHORT_NAME></BRUNDELQUAXITE>");

  struct SCase {
    const char* name;
    std::vector<std::string> args;
    std::string message;  // the start of what the tool says
  };
  // 2147483648 is one more than the largest 32-bit signed integer, so it must be refused as out of
  // range, not wrapped to a negative ID. "1a" must not be read as 1. For the file that is not a
  // module, the expected text stops at the colon, because the loader's own wording follows.
  const SCase cases[] = {
      {"module missing",
       {"--library", missingModule, "1", kFiatRecord},
       "ecu-identify: cannot load module " + missingModule + ": No such file or directory\n"},
      {"module not loadable",
       {"--library", folder + "/not-a-module.so", "1", kFiatRecord},
       "ecu-identify: cannot load module " + folder + "/not-a-module.so: "},
      {"export missing",
       {"--library", BQX_PARTIAL_MODULE_PATH, "1", kFiatRecord},
       std::string("ecu-identify: module ") + BQX_PARTIAL_MODULE_PATH + " does not export _FindEcuVariant\n"},
      {"no configuration file",
       {"--library", folder + "/bare/Brundelquaxite.so", "1", kFiatRecord},
       "ecu-identify: no algorithm configured: configuration file " + folder + "/bare/Brundelquaxite.xml not found\n"},
      {"module reached through a link",
       {"--library", folder + "/link/Brundelquaxite.so", "1", kFiatRecord},
       "ecu-identify: no algorithm configured: configuration file " + folder + "/bare/Brundelquaxite.xml not found\n"},
      {"empty configuration",
       {"--library", folder + "/empty/Brundelquaxite.so", "1", kFiatRecord},
       "ecu-identify: no algorithm configured: " + folder + "/empty/Brundelquaxite.xml is empty\n"},
      {"configuration without entries",
       {"--library", folder + "/unusable/Brundelquaxite.so", "1", kFiatRecord},
       "ecu-identify: no algorithm configured: " + folder +
           "/unusable/Brundelquaxite.xml holds no usable algorithm entry\n"},
      {"algorithm ID not a number",
       {"--library", Module().string(), "Fiat", kFiatRecord},
       "ecu-identify: algorithm ID 'Fiat' is not a number\n"},
      {"algorithm ID with trailing letters",
       {"--library", Module().string(), "1a", kFiatRecord},
       "ecu-identify: algorithm ID '1a' is not a number\n"},
      {"algorithm ID out of range",
       {"--library", Module().string(), "2147483648", kFiatRecord},
       "ecu-identify: algorithm ID '2147483648' is out of range\n"},
      {"record file unreadable",
       {"--library", Module().string(), "1", "--record-file", folder + "/nothing"},
       "ecu-identify: cannot read record file " + folder + "/nothing: No such file or directory\n"},
      {"record file is a folder",
       {"--library", Module().string(), "1", "--record-file", folder},
       "ecu-identify: cannot read record file " + folder + ": Is a directory\n"},
      {"batch file unreadable",
       {"--library", Module().string(), "--batch", folder + "/nothing"},
       "ecu-identify: cannot read batch file " + folder + "/nothing: No such file or directory\n"},
      {"no arguments", {}, "ecu-identify: missing ALGO_ID and RECORD\ntry 'ecu-identify --help'\n"},
      {"record missing", {"1"}, "ecu-identify: missing RECORD (or - for standard input)\n"},
      {"too many arguments", {"1", "a", "b"}, "ecu-identify: too many arguments\n"},
      {"unknown option", {"--fast", "1", "a"}, "ecu-identify: unknown option '--fast'\n"},
      {"option without its value", {"1", "a", "--library"}, "ecu-identify: option --library needs a value\n"},
      {"buffer size not a number",
       {"--buffer-size", "big", "1", "a"},
       "ecu-identify: buffer size 'big' is not a number from 1 to 1048576\n"},
      {"buffer size zero",
       {"--buffer-size", "0", "1", "a"},
       "ecu-identify: buffer size '0' is not a number from 1 to 1048576\n"},
      {"batch with a record",
       {"--batch", "-", "1", "a"},
       "ecu-identify: --batch takes no ALGO_ID, RECORD or --record-file\n"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    // RunBare is needed because the cases bring their own --library or are about arguments alone.
    const SToolRun run = RunBare(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    // Only the start is compared. If standard error is shorter than the expected text, substr
    // returns what there is and the comparison fails as it should.
    EXPECT_EQ(run.err.substr(0, c.message.size()), c.message) << run.err;
  }
}

// The tool finds the module by its own location, whatever the current folder.
TEST_F(EcuIdentifyTest, DefaultModuleIsFoundFromTheToolsOwnFolder) {
  // The layout of an installation: program and module in separate folders whose names come from
  // the build settings, with the configuration next to the module.
  const fs::path installed = dir.Path() / "installed";
  fs::create_directories(installed / BQX_INSTALL_BINDIR);
  fs::create_directories(installed / BQX_INSTALL_MODULE_DIR);
  fs::copy_file(BQX_TOOL_PATH, installed / BQX_INSTALL_BINDIR / "ecu-identify");
  fs::copy_file(BQX_MODULE_PATH, installed / BQX_INSTALL_MODULE_DIR / "Brundelquaxite.so");
  WriteText(installed / BQX_INSTALL_MODULE_DIR / "Brundelquaxite.xml", kConfiguration);

  // The second layout that has to work: program, module and configuration all in one folder.
  const fs::path beside = dir.Path() / "beside";
  fs::create_directory(beside);
  fs::copy_file(BQX_TOOL_PATH, beside / "ecu-identify");
  fs::copy_file(BQX_MODULE_PATH, beside / "Brundelquaxite.so");
  WriteText(beside / "Brundelquaxite.xml", kConfiguration);

  // A program with no module in either place, to see the message that lists where the tool looked.
  const fs::path alone = dir.Path() / "alone";
  fs::create_directory(alone);
  fs::copy_file(BQX_TOOL_PATH, alone / "ecu-identify");

  // Both copies are started with "/" as the current folder, so a lookup relative to that folder
  // would not find the module, and no --library is given that could hide it.
  for (const fs::path& tool : {installed / BQX_INSTALL_BINDIR / "ecu-identify", beside / "ecu-identify"}) {
    SCOPED_TRACE(tool.string());
    const SToolRun run = RunProgram(tool.string(), {"1", kFiatRecord}, "", Scratch(), "/");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "7|ECU_A\n");
  }

  const SToolRun run = RunProgram((alone / "ecu-identify").string(), {"1", kFiatRecord}, "", Scratch(), "/");
  // The message names the module folder first and the tool's own folder second. lexically_normal
  // folds any ".." in the relative module folder by text alone, without needing the path to exist,
  // which it does not here.
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "ecu-identify: module not found: looked for " +
                         (alone / BQX_TOOL_MODULE_DIR / "Brundelquaxite.so").lexically_normal().string() + " and " +
                         (alone / "Brundelquaxite.so").string() + "; name it with --library PATH\n");
}

// These options must work on a machine where the module is missing or broken, so no --library is
// passed.
TEST_F(EcuIdentifyTest, HelpAndVersionNeedNoModule) {
  const SToolRun help = RunBare({"--help"});
  EXPECT_EQ(help.status, 0);
  // rfind with position 0 looks at the very start and nowhere else, so the sum is a "starts with"
  // test: the usage line has to be the first thing printed.
  EXPECT_EQ(help.out.rfind("usage: ecu-identify [identify] [OPTIONS] ALGO_ID RECORD|-|--record-file FILE\n", 0), 0u)
      << help.out;
  EXPECT_NE(help.out.find("--batch FILE|-"), std::string::npos);

  const SToolRun version = RunBare({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("ecu-identify ") + BQX_VERSION + "\n");
}

}  // namespace

namespace {

// Every usage line that a command's --help prints runs as printed, with each
// placeholder given a value: no usage error. A line's first alternative of
// A|B is taken, and the words after a run of blanks are its comment.
TEST_F(EcuIdentifyTest, EveryUsageLineOfTheHelpRunsAsPrinted) {
  // The reading and candidate 7 both have ISO code 5, so the record has an answer under algorithm
  // 1, the ID that stands in for ALGO_ID.
  const std::string record = "1|IsoCode|5|1|7|A|1|IsoCode|5";
  const fs::path recordFile = dir.Path() / "record.txt";
  const fs::path batchFile = dir.Path() / "batch.tsv";
  WriteText(recordFile, record + "\n");
  WriteText(batchFile, "1\t" + record + "\n");
  const std::string configuration = (dir.Path() / "Brundelquaxite.xml").string();
  // Tokens are compared whole, so "RECORD" and "RECORD|-|--record-file" are separate entries. An
  // option that takes a value supplies the option and the value together, as "--batch" does. A
  // placeholder newly used in the help needs an entry here, or it is passed to the tool literally.
  const std::vector<std::pair<std::string, std::vector<std::string>>> words = {
      {"[identify]", {"identify"}},
      {"[OPTIONS]", {"--library", Module().string()}},
      {"[--json]", {"--json"}},
      {"[--trace]", {"--trace"}},
      {"ALGO_ID", {"1"}},
      {"RECORD|-|--record-file", {record}},
      {"RECORD", {record}},
      {"-", {"-"}},
      {"--record-file", {"--record-file", recordFile.string()}},
      {"--batch", {"--batch", batchFile.string()}},
      {"[FILE|-]", {configuration}},
      {"SIDE", {"--config", configuration}},
      {"PATH", {Module().string()}},
      {"--config", {"--config", configuration}},
      {"BATCH|-", {batchFile.string()}},
      {"--all", {"--all"}},
      {"[SIDE]", {"--config", configuration}},
      {"[-o", {"-o"}},
      {"FILE]", {(dir.Path() / "report.html").string()}},
  };
  // Counts the usage lines run, because the loops below would also succeed if the help printed
  // none that they recognise.
  size_t lines = 0;
  for (const char* command : {"identify", "explain", "check-config", "diff", "lint", "report"}) {
    const SToolRun help = RunBare({command, "--help"});
    std::istringstream text(help.out);
    for (std::string line;
         std::getline(text, line) && (line.rfind("usage: ", 0) == 0 || line.rfind("       ", 0) == 0);) {
      // "ecu-identify " has 13 characters, and RunBare supplies the program itself, so the
      // arguments start right after it.
      line = line.substr(line.find("ecu-identify ") + 13);
      // Two blanks in a row begin the comment. A line without them is kept whole, since find then
      // returns npos and substr takes everything.
      line = line.substr(0, line.find("  "));
      std::istringstream tokens(line);
      std::vector<std::string> args;
      for (std::string token; tokens >> token;) {
        // "--record-file FILE" has already become the option and a path at its first word; adding
        // something for FILE would leave one argument too many.
        if (token == "FILE" || token == "FILE|-") continue;  // the value of the option before it
        bool known = false;
        for (const auto& word : words) {
          if (token != word.first) continue;
          args.insert(args.end(), word.second.begin(), word.second.end());
          known = true;
        }
        // Words without an entry, such as the command word "explain" or a plain option, stand for
        // themselves.
        if (!known) args.push_back(token);
      }
      SCOPED_TRACE(line);
      // The record is on standard input for every line, for those usages that read "-".
      const SToolRun run = RunBare(args, record + "\n");
      // Status 1 is allowed because this test asks whether the arguments are accepted, not what
      // the outcome is. The pointer to the help, which closes a usage error such as missing
      // arguments, must not appear.
      EXPECT_TRUE(run.status == 0 || run.status == 1) << run.status << " " << run.err;
      EXPECT_EQ(run.err.find("try '"), std::string::npos) << run.err;
      ++lines;
    }
  }
  // Adding or removing a usage line in any command's help means changing this number.
  EXPECT_EQ(lines, 11u);
}

// --trace, --library and --config are taken before or after the command word
// by every command; --config is the module with that configuration.
TEST_F(EcuIdentifyTest, GlobalOptionsStandBeforeOrAfterTheCommandWord) {
  const fs::path other = dir.Path() / "other.xml";
  // This configuration sets up 11 and leaves out 1, which the fixture's own configuration has. The
  // two can thus be told apart by result: ID 1 fails here, and ID 11 still answers 40|P_AB.
  WriteText(other,
            "<BRUNDELQUAXITE><SHORT_NAME>x</SHORT_NAME><ALGORITHMS><ALGORITHM><ID>11</ID><SHORT_NAME>PSA"
            "</SHORT_NAME></ALGORITHM></ALGORITHMS></BRUNDELQUAXITE>");
  const std::string module = Module().string();
  struct SCase {
    std::vector<std::string> args;
    int status;
    std::string out;  // the start of standard output
  };
  // The same options appear before the command word, right after it and at the very end, with a
  // blank or with "=". Cases with status 2 ask for ID 1 under the other configuration, which
  // proves that --config was really used and not just accepted.
  const SCase cases[] = {
      {{"--library", module, "explain", "1", kFiatRecord}, 0, "configuration "},
      {{"explain", "1", kFiatRecord, "--library", module}, 0, "configuration "},
      {{"explain", "--all", kFiatRecord, "--library", module}, 0, "configuration "},
      {{"lint", "--library", module, "1", "0|1|7|A|1|IsoCode|5"}, 0, "algorithm 1 (CFiatAlgo)\n"},
      {{"lint", "1", "0|1|7|A|1|IsoCode|5", "--trace", "--library=" + module}, 0, "algorithm 1 (CFiatAlgo)\n"},
      {{"check-config", "--library", module}, 0, "configuration "},
      {{"--library", module, "1", kFiatRecord, "--trace"}, 0, "7|ECU_A\n"},
      // The other configuration sets up 11 alone: 1 is not configured there.
      {{"--library", module, "--config", other.string(), "1", kFiatRecord}, 2, ""},
      {{"--library", module, "11", kPsaRecord, "--config", other.string()}, 0, "40|P_AB\n"},
      {{"explain", "--config", other.string(), "--library", module, "11", kPsaRecord},
       0,
       "configuration " + other.string() + "\n"},
      {{"--config=" + other.string(), "explain", "--all", "--library", module, kPsaRecord},
       0,
       "configuration " + other.string() + "\n"},
      {{"lint", "--config", other.string(), "--library", module, "1", "0|1|7|A|1|IsoCode|5"}, 2, ""},
      {{"check-config", "--config", other.string(), "--library", module}, 0, "configuration " + other.string() + "\n"},
  };
  for (const SCase& c : cases) {
    std::string line;
    // Each argument is cut to 40 characters, which keeps long paths and records from swamping the
    // failure message.
    for (const std::string& arg : c.args) line += arg.substr(0, 40) + " ";
    SCOPED_TRACE(line);
    const SToolRun run = RunBare(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    // Expected text is a prefix, so an empty one, as in the status 2 cases, matches any output.
    EXPECT_EQ(run.out.substr(0, c.out.size()), c.out) << run.out;
    // The private copy is never named: messages name the user's files.
    EXPECT_EQ(run.err.find("ecu-identify-"), std::string::npos) << run.err;
    // A refusal must point to the file the user named with --config, as that is the one to
    // correct.
    if (c.status == 2) {
      EXPECT_NE(run.err.find(other.string()), std::string::npos) << run.err;
    }
  }
  // The trace of a report command shows the library's walk.
  const SToolRun traced = RunBare({"lint", "1", "0|1|7|A|1|IsoCode|5", "--library", module, "--trace"});
  // The trace has to work for report commands as well, and with the option standing last.
  EXPECT_NE(traced.err.find("ALGORITHM ID : 1\n"), std::string::npos) << traced.err;
}

}  // namespace

namespace {

// An input beyond the tool's limits is refused, naming the limit, before it
// is held whole: a stream without end is no batch, record or configuration
// (a tool that read on would never end, and the test's own limit says so).
TEST_F(EcuIdentifyTest, InputsBeyondTheLimitsAreRefusedPromptly) {
  // Two kinds of limit are tested: streams without an end, which must be given up while reading or
  // refused by their type, and regular files that are just too large.
  const std::string module = Module().string();
  struct SCase {
    std::vector<std::string> args;
    std::string err;
  };
  const SCase cases[] = {
      {{"--library", module, "--batch", "/dev/zero"},
       "ecu-identify: line 1 of batch file /dev/zero is longer than the limit of 256 MiB\n"},
      {{"lint", "--library", module, "--batch", "/dev/zero"},
       "ecu-identify: line 1 of batch file /dev/zero is longer than the limit of 256 MiB\n"},
      {{"--library", module, "1", "--record-file", "/dev/zero"},
       "ecu-identify: cannot read record file /dev/zero: longer than the limit of 256 MiB\n"},
      {{"check-config", "/dev/zero"}, "ecu-identify: cannot read configuration file /dev/zero: not a regular file\n"},
      {{"--library", module, "--config", "/dev/zero", "1", kFiatRecord},
       "ecu-identify: cannot read configuration file /dev/zero: not a regular file\n"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.args[c.args.size() - 1]);
    const SToolRun run = RunBare(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, c.err);
  }
  // A regular file over the limit is refused by its size, unread.
  const fs::path big = dir.Path() / "big.xml";
  { std::ofstream(big, std::ios::binary); }
  // 64 MiB is 67108864 bytes, and one more is the smallest size that must be refused. resize_file
  // extends the file with zero bytes, so the test need not write that much data itself.
  fs::resize_file(big, (uint64_t{64} << 20) + 1);
  const SToolRun config = RunBare({"check-config", big.string()});
  EXPECT_EQ(config.status, 2);
  EXPECT_EQ(config.err,
            "ecu-identify: cannot read configuration file " + big.string() + ": larger than the limit of 64 MiB\n");
  // The same file is grown to 268435457 bytes, one more than the 256 MiB allowed for a record.
  // Records may be larger than configurations, so each limit needs its own size.
  fs::resize_file(big, (uint64_t{256} << 20) + 1);
  const SToolRun record = RunBare({"lint", "--library", module, "1", "--record-file", big.string()});
  EXPECT_EQ(record.status, 2);
  EXPECT_EQ(record.err,
            "ecu-identify: cannot read record file " + big.string() + ": larger than the limit of 256 MiB\n");
}

}  // namespace

namespace {

// The explain command that a run without a variant names is one that runs as
// printed: pasted into bash, it explains the very record, whatever bytes the
// record holds (every byte but the zero byte and the separator), one that
// starts with a dash, and one from standard input given again there.
TEST_F(EcuIdentifyTest, TheExplainHintRunsAsPrinted) {
  // These four are special in themselves: one looks like an option, one means standard input, one
  // is full of characters the shell would act on, and one holds two-byte UTF-8 characters.
  // Algorithm 2 never answers, so every run below ends with the hint.
  std::vector<std::string> records = {"-x", "-", "'quoted' \"and\" $HOME `x`", "1|A|\xd0\x98\xd0\xb2|1|7|X|0"};
  for (int byte = 1; byte < 256; ++byte) {
    // The byte stands between "v" and "w", so a blank or line feed is in the middle of a value
    // where losing it changes the record. Zero is left out because it ends a program argument, and
    // "|" because it would split the field.
    if (byte != '|') records.push_back("1|A|v" + std::string(1, static_cast<char>(byte)) + "w|1|7|X|0");
  }
  const std::string prefix = "ecu-identify: see why with: ";
  const std::string fromInput = " (with the same record on standard input)";
  // The hint calls the tool by its bare name, so the folder of the built tool goes first in the
  // search path. The semicolon makes this an assignment for the whole shell line that follows.
  const std::string path = "PATH=" + fs::path(BQX_TOOL_PATH).parent_path().string() + ":\"$PATH\"; ";
  for (const std::string& record : records) {
    SCOPED_TRACE(record);
    // "-" is the record "x" read from standard input.
    const bool input = record == "-";
    // "--" lets a record such as "-x" through as data. The record "-" goes without it, because
    // there it has to mean standard input.
    const SToolRun run = input ? Run({"2", "-"}, "x\n") : Run({"2", "--", record});
    // The steps from here on take the message apart, so these checks stop the test instead of
    // letting it go on with positions that were not found.
    ASSERT_EQ(run.status, 1) << run.err;
    const size_t at = run.err.find(prefix);
    ASSERT_NE(at, std::string::npos) << run.err;
    // Everything from the prefix to the end is taken, so the hint must be the last thing on
    // standard error; text after it would end up in the command given to bash.
    std::string hint = run.err.substr(at + prefix.size());
    ASSERT_EQ(hint.back(), '\n');
    hint.pop_back();
    // One line without a control byte.
    for (unsigned char c : hint) EXPECT_TRUE(c >= 0x20 && c != 0x7F) << hint;
    if (input) {
      // The remark in brackets is meant for the reader and is no shell syntax, so it is checked
      // and then cut off before bash sees the line. The length check keeps the subtraction from
      // wrapping round.
      ASSERT_GE(hint.size(), fromInput.size());
      ASSERT_EQ(hint.substr(hint.size() - fromInput.size()), fromInput) << hint;
      hint.resize(hint.size() - fromInput.size());
    }
    const SToolRun pasted = RunProgram("/bin/bash", {"-c", path + hint}, input ? "x\n" : "", Scratch());
    // The same question asked without a shell serves as the yardstick. If the quoting in the hint
    // changed a single byte of the record, the shell's run would be explaining another record.
    const SToolRun direct = input ? Run({"explain", "2", "-"}, "x\n") : Run({"explain", "2", "--", record});
    // explain also ends with 1 when no variant is found. A command bash cannot find or parse ends
    // with a different status, so such a hint fails here.
    EXPECT_EQ(pasted.status, 1) << hint << "\n" << pasted.err;
    EXPECT_EQ(pasted.out, direct.out) << hint;
  }
}

}  // namespace
