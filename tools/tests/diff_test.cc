#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tools/tests/tool_runner.h"

namespace {

namespace fs = std::filesystem;

// The shipped configuration, and a changed copy of it: Fiat looks up "Iso"
// instead of "IsoCode", and PSA moves from ID 11 to ID 12.
std::string Shipped() {
  std::ifstream in(fs::path(BQX_MODULE_PATH).parent_path() / "Brundelquaxite.xml", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Changed() {
  std::string text = Shipped();
  auto replace = [&text](const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
  };
  replace("<ISOCODE_NAME>IsoCode<", "<ISOCODE_NAME>Iso<");
  replace("<ID>11<", "<ID>12<");
  return text;
}

// Folders a/ and b/, each with a copy of the module and one of the two
// configurations; a.xml and b.xml alone as well.
class DiffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.Path().empty());
    fs::create_directory(dir.Path() / "scratch");
    const std::string texts[] = {Shipped(), Changed()};
    ASSERT_NE(texts[0], texts[1]);
    for (int side = 0; side < 2; ++side) {
      const fs::path folder = dir.Path() / (side == 0 ? "a" : "b");
      fs::create_directory(folder);
      fs::copy_file(BQX_MODULE_PATH, folder / fs::path(BQX_MODULE_PATH).filename());
      std::ofstream(folder / "Brundelquaxite.xml", std::ios::binary) << texts[side];
      std::ofstream(dir.Path() / (side == 0 ? "a.xml" : "b.xml"), std::ios::binary) << texts[side];
    }
  }

  std::string Library(const char* side) const {
    return (dir.Path() / side / fs::path(BQX_MODULE_PATH).filename()).string();
  }
  std::string Config(const char* side) const { return (dir.Path() / (std::string(side) + ".xml")).string(); }

  // diff with the given sides over batch, given as a file.
  SToolRun Diff(std::vector<std::string> args, const std::string& batch) const {
    const fs::path file = dir.Path() / "batch.tsv";
    std::ofstream(file, std::ios::binary) << batch;
    args.insert(args.begin(), "diff");
    args.push_back(file.string());
    return RunProgram(BQX_TOOL_PATH, args, "", dir.Path() / "scratch");
  }

  TempDir dir;
};

// Cases of every kind of change, and cases that stay; comments, blank lines
// and expected answers (which diff ignores) keep the line numbers.
const char kBatch[] =
    "# kinds of change\n"
    "1\t2|IsoCode|1|Iso|2|2|7|A|1|IsoCode|1|9|B|1|Iso|2\t7|A\n"  // 7|A -> 9|B
    "1\t1|IsoCode|1|1|7|A|1|IsoCode|1\n"                         // 7|A -> none
    "\n"
    "1\t1|Iso|1|1|7|A|1|Iso|1\n"                    // none -> 7|A
    "11\t1|A|1|1|7|X|0\r\n"                         // 7|X -> none
    "2\t1|A|1|1|7|X|0\n"                            // never answers
    "10\t1|DiagVersion|4|1|3|C|1|DiagVersion|4\n";  // 3|C both

const char kChanges[] =
    "line 2: 7|A -> 9|B\n"
    "line 3: 7|A -> -\n"
    "line 5: - -> 7|A\n"
    "line 6: 7|X -> -\n"
    "cases 6, unchanged 2, changed 4\n"
    "  found -> other answer   1\n"
    "  found -> none           2\n"
    "  none -> found           1\n"
    "6 cases, 4 changed\n";

// Each way of naming the two sides gives the same report: the two modules
// loaded in the one process keep their own configurations apart.
TEST_F(DiffTest, EveryWayOfNamingTheSidesReportsTheSameChanges) {
  const std::vector<std::vector<std::string>> sides = {
      {"--config", Config("a"), "--config", Config("b")},
      {"--library", Library("a"), "--library", Library("b")},
      {"--config", Config("a"), "--library", Library("b")},
      {"--library=" + Library("a"), "--config=" + Config("b")},
  };
  for (const std::vector<std::string>& args : sides) {
    SCOPED_TRACE(args[0] + " " + args[args.size() - 1]);
    const SToolRun run = Diff(args, kBatch);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, kChanges);
    EXPECT_EQ(run.err, "");
  }
  // A --library before the command word is global: the module of the
  // --config sides.
  const fs::path file = dir.Path() / "batch.tsv";
  const SToolRun global =
      RunProgram(BQX_TOOL_PATH,
                 {"--library", Library("b"), "diff", "--config", Config("a"), "--config", Config("b"), file.string()},
                 "", dir.Path() / "scratch");
  EXPECT_EQ(global.status, 1) << global.err;
  EXPECT_EQ(global.out, kChanges);
  const SToolRun missing = RunProgram(
      BQX_TOOL_PATH,
      {"--library", Library("missing"), "diff", "--config", Config("a"), "--config", Config("b"), file.string()}, "",
      dir.Path() / "scratch");
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "ecu-identify: side A (" + Config("a") + "): cannot load module " + Library("missing") +
                             ": No such file or directory\n");
}

// The same set-up on both sides changes nothing; swapping the sides turns
// each change around.
TEST_F(DiffTest, SameSidesChangeNothingAndSwappedSidesReverse) {
  const SToolRun same = Diff({"--library", Library("b"), "--config", Config("b")}, kBatch);
  EXPECT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(same.out,
            "cases 6, unchanged 6, changed 0\n"
            "  found -> other answer   0\n"
            "  found -> none           0\n"
            "  none -> found           0\n"
            "6 cases, 0 changed\n");
  const SToolRun swapped = Diff({"--config", Config("b"), "--config", Config("a")}, kBatch);
  EXPECT_EQ(swapped.status, 1) << swapped.err;
  EXPECT_EQ(swapped.out.substr(0, swapped.out.find("cases")),
            "line 2: 9|B -> 7|A\nline 3: - -> 7|A\nline 5: 7|A -> -\nline 6: - -> 7|X\n");
}

TEST_F(DiffTest, JsonCarriesTheSameChangesAndCounts) {
  const SToolRun run = Diff({"--json", "--config", Config("a"), "--config", Config("b")}, kBatch);
  EXPECT_EQ(run.status, 1) << run.err;
  for (const std::string& part :
       {std::string("\"sides\": [{\"kind\": \"config\", \"path\": \"") + Config("a") + "\"}",
        std::string("{\"line\": 2, \"kind\": \"foundToOther\", \"a\": \"7|A\", \"b\": \"9|B\"},\n"),
        std::string("{\"line\": 5, \"kind\": \"noneToFound\", \"a\": null, \"b\": \"7|A\"},\n"),
        std::string("{\"line\": 6, \"kind\": \"foundToNone\", \"a\": \"7|X\", \"b\": null}\n  ],\n"),
        std::string("\"cases\": 6,\n  \"unchanged\": 2,\n  \"changed\": 4,\n"),
        std::string("\"kinds\": {\"foundToOther\": 1, \"foundToNone\": 2, \"noneToFound\": 1},\n"),
        std::string("\"errors\": 0,\n  \"errorLines\": []\n}\n")}) {
    EXPECT_NE(run.out.find(part), std::string::npos) << part << "\n" << run.out;
  }
  const SToolRun none = Diff({"--json", "--config", Config("a"), "--config", Config("a")}, "2\t1|A|1|1|7|X|0\n");
  EXPECT_EQ(none.status, 0) << none.err;
  EXPECT_NE(none.out.find("\"changes\": [],\n"), std::string::npos) << none.out;
}

// A line that cannot be run is named on standard error and makes the exit
// status 2; the other lines are still compared.
TEST_F(DiffTest, ALineThatCannotBeRunIsAnError) {
  const SToolRun run = Diff({"--config", Config("a"), "--config", Config("b")},
                            "1\t1|IsoCode|1|1|7|A|1|IsoCode|1\nno tab\nx\trecord\n1\ta\tb\tc\n");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "line 1: 7|A -> -");
  EXPECT_NE(run.out.find("1 cases, 1 changed\n"), std::string::npos) << run.out;
  EXPECT_EQ(run.err,
            "ecu-identify: line 2: expected ALGO_ID<TAB>RECORD or ALGO_ID<TAB>RECORD<TAB>EXPECTED, found 1 field\n"
            "ecu-identify: line 3: algorithm ID 'x' is not a number\n"
            "ecu-identify: line 4: expected ALGO_ID<TAB>RECORD or ALGO_ID<TAB>RECORD<TAB>EXPECTED, found 4 fields\n");
  // JSON names the lines that could not be run.
  const SToolRun json = Diff({"--json", "--config", Config("a"), "--config", Config("b")},
                             "1\t1|IsoCode|1|1|7|A|1|IsoCode|1\nno tab\nx\trecord\n1\ta\tb\tc\n");
  EXPECT_EQ(json.status, 2);
  EXPECT_NE(json.out.find("\"errors\": 3,\n  \"errorLines\": [2, 3, 4]\n"), std::string::npos) << json.out;
}

// Wrong sides and missing files are errors before any case runs.
TEST_F(DiffTest, SidesThatCannotBeSetUpAreErrors) {
  struct SCase {
    std::vector<std::string> args;
    std::string err;  // the start of standard error
  };
  const std::string usage = "ecu-identify: diff takes two sides";
  const SCase cases[] = {
      {{"--config", Config("a")}, usage},
      {{"--config", Config("a"), "--config", Config("b"), "--library", Library("a")}, usage},
      {{"--config", Config("a"), "--config", Config("missing")},
       "ecu-identify: side B (" + Config("missing") + "): cannot read configuration file " + Config("missing") +
           ": No such file or directory\n"},
      {{"--config", Config("a"), "--config", dir.Path().string()},
       "ecu-identify: side B (" + dir.Path().string() + "): cannot read configuration file " + dir.Path().string() +
           ": Is a directory\n"},
      {{"--library", Library("missing"), "--config", Config("b")},
       "ecu-identify: side A (" + Library("missing") + "): cannot load module " + Library("missing") +
           ": No such file or directory\n"},
      {{"--config=", "--config", Config("b")}, "ecu-identify: option --config needs a value"},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.err);
    const SToolRun run = Diff(c.args, kBatch);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.substr(0, c.err.size()), c.err) << run.err;
  }
}

}  // namespace
