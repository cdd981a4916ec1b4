#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tools/tests/tool_runner.h"

namespace {

namespace fs = std::filesystem;

void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class CheckConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.Path().empty());
    fs::create_directory(dir.Path() / "scratch");
  }

  SToolRun Check(const std::string& configuration) const {
    const fs::path file = dir.Path() / "checked.xml";
    WriteText(file, configuration);
    return RunProgram(BQX_TOOL_PATH, {"check-config", file.string()}, "", dir.Path() / "scratch");
  }

  TempDir dir;
};

std::string Entry(const std::string& body) { return "<ALGORITHM>" + body + "</ALGORITHM>\n"; }

std::string Document(const std::string& entries, const std::string& afterAlgorithms = "") {
  return "<BRUNDELQUAXITE>\n<SHORT_NAME>set</SHORT_NAME>\n<ALGORITHMS>\n" + entries + "</ALGORITHMS>\n" +
         afterAlgorithms + "</BRUNDELQUAXITE>\n";
}

const std::string kFiat = Entry("<ID>1</ID><SHORT_NAME>F</SHORT_NAME><ISOCODE_NAME>IsoCode</ISOCODE_NAME>");
const std::string kPsa = Entry("<ID>11</ID><SHORT_NAME>P</SHORT_NAME>");

TEST_F(CheckConfigTest, ReportsEachEntryAndEachSilentMiss) {
  struct SCase {
    const char* name;
    std::string configuration;
    int status;
    std::vector<std::string> lines;  // each must appear in the report
  };
  const SCase cases[] = {
      {"every entry usable", Document(kFiat + kPsa), 0,
       {"line 4: entry 1 <ALGORITHM>: ID 1 creates CFiatAlgo, ISOCODE_NAME \"IsoCode\"",
        "line 5: entry 2 <ALGORITHM>: ID 11 creates CPsaAlgo", "2 of 2 entries create an algorithm"}},
      {"no ID", Document(kFiat + Entry("<SHORT_NAME>x</SHORT_NAME>")), 1,
       {"entry 2 <ALGORITHM>: skipped: no <ID> element", "1 of 2 entries create an algorithm"}},
      {"no SHORT_NAME", Document(kFiat + Entry("<ID>20</ID>")), 1,
       {"entry 2 <ALGORITHM>: skipped: ID \"20\" but no <SHORT_NAME> element"}},
      {"unknown ID", Document(kFiat + Entry("<ID>0x0A</ID><SHORT_NAME>x</SHORT_NAME>")), 1,
       {"skipped: ID \"0x0A\" reads as 0, which is no algorithm ID (known: 1, 2, 10, 11, 20)"}},
      {"missing parameter element",
       Document(kFiat + Entry("<ID>10</ID><SHORT_NAME>R</SHORT_NAME><DIAGVERSION_NAME>D</DIAGVERSION_NAME>"
                              "<SOFTVERSION2_NAME>S</SOFTVERSION2_NAME>")),
       1, {"skipped: ID \"10\" needs <SOFTVERSION1_NAME>, which is missing"}},
      {"duplicate ID", Document(kPsa + kFiat + kPsa), 0,
       {"entry 3: ID 11 is configured again; entry 1 is the one used, this one never is"}},
      {"blanks and empty names",
       Document(Entry("<ID>20</ID><SHORT_NAME>M</SHORT_NAME><DIAG_NAME> DIAG</DIAG_NAME>"
                      "<MB_NUMBER_NAME></MB_NUMBER_NAME>")),
       0,
       {"DIAG_NAME \" DIAG\"; MB_NUMBER_NAME \"\"",
        "entry 1: <DIAG_NAME> \" DIAG\" has blanks at its ends, which are part of the name",
        "entry 1: <MB_NUMBER_NAME> is empty, so no identification parameter can match it"}},
      {"letter case", Document(kFiat + Entry("<Id>11</Id><SHORT_NAME>P</SHORT_NAME>")), 1,
       {"warning: line 5: element <Id> differs from <ID> only in letter case and is never read",
        "entry 2 <ALGORITHM>: skipped: no <ID> element"}},
      {"ID text read loosely", Document(Entry("<ID> 11abc</ID><SHORT_NAME>P</SHORT_NAME>")), 0,
       {"ID 11 creates CPsaAlgo", "entry 1: ID \" 11abc\" is read as 11"}},
      {"second ALGORITHMS", Document(kFiat, "<ALGORITHMS>\n" + kPsa + "</ALGORITHMS>\n"), 0,
       {"warning: line 6: a second <ALGORITHMS> element is ignored; only the one at line 3 is read",
        "1 of 1 entries create an algorithm"}},
      {"not parsed to the end", Document(kFiat).substr(0, Document(kFiat).size() - 30), 0,
       {"1 of 1 entries create an algorithm", "the XML parser stopped here"}},
      {"no root", "<OTHER><SHORT_NAME>x</SHORT_NAME></OTHER>", 1,
       {"error: no <BRUNDELQUAXITE> element: nothing is configured"}},
      {"no ALGORITHMS", "<BRUNDELQUAXITE><SHORT_NAME>x</SHORT_NAME></BRUNDELQUAXITE>", 1,
       {"error: no <ALGORITHMS> element below <BRUNDELQUAXITE>: nothing is configured"}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SToolRun run = Check(c.configuration);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    for (const std::string& line : c.lines) EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  }
}

TEST_F(CheckConfigTest, FileProblemsAreNamed) {
  const fs::path scratch = dir.Path() / "scratch";
  const std::string missing = (dir.Path() / "none.xml").string();
  SToolRun run = RunProgram(BQX_TOOL_PATH, {"check-config", missing}, "", scratch);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("configuration file " + missing + " not found"), std::string::npos) << run.err;
  run = Check("");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("is empty: nothing is configured"), std::string::npos) << run.err;
  run = RunProgram(BQX_TOOL_PATH, {"check-config", "a.xml", "b.xml"}, "", scratch);
  EXPECT_EQ(run.status, 2);
}

TEST_F(CheckConfigTest, DefaultsToTheConfigurationBesideTheModule) {
  const fs::path module = dir.Path() / "Brundelquaxite.so";
  fs::copy_file(BQX_MODULE_PATH, module);
  WriteText(dir.Path() / "Brundelquaxite.xml", Document(kFiat));
  const SToolRun run =
      RunProgram(BQX_TOOL_PATH, {"check-config", "--library", module.string()}, "", dir.Path() / "scratch");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("configuration " + (dir.Path() / "Brundelquaxite.xml").string()), std::string::npos)
      << run.out;
}

}  // namespace
