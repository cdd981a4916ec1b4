/*
 * Runs the built tool's check-config command as a separate program on small XML configurations and
 * checks its exit status, standard output and standard error. The configurations are put together
 * from one-line entries in a fixed frame, and the line numbers expected in the reports rest on
 * that layout. Status 0 stands for a usable configuration, even one with warnings, 1 for one that
 * was read but has an unusable part, and 2 for input that could not be read or was empty. The JSON
 * and UTF-16 tests take their expectations from a plain text run, so a change of wording is pinned
 * mainly by the table of cases.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/utf16_text.h"
#include "tools/tests/tool_runner.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as given, which the UTF-16 and \r\n texts rely on. The stream is a
// temporary, so the file is flushed and closed at the end of the statement, before a tool run can
// open it.
void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Googletest builds a new fixture object for each test, so each has its own folder and no test
// sees the checked.xml of another.
class CheckConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here keeps the test body from running. With an empty path, the scratch
    // folder and the files would land in the current directory.
    ASSERT_FALSE(dir.Path().empty());
    fs::create_directory(dir.Path() / "scratch");
  }

  // Each call overwrites the same checked.xml. Tests use this to run the tool again on the file
  // the last Check left, for example with --json.
  SToolRun Check(const std::string& configuration) const {
    const fs::path file = dir.Path() / "checked.xml";
    WriteText(file, configuration);
    return RunProgram(BQX_TOOL_PATH, {"check-config", file.string()}, "", dir.Path() / "scratch");
  }

  TempDir dir;
};

// Ends with its only line break, so an entry takes exactly one line as long as the body has none.
std::string Entry(const std::string& body) { return "<ALGORITHM>" + body + "</ALGORITHM>\n"; }

std::string Document(const std::string& entries, const std::string& afterAlgorithms = "") {
  return "<BRUNDELQUAXITE>\n<SHORT_NAME>set</SHORT_NAME>\n<ALGORITHMS>\n" + entries + "</ALGORITHMS>\n" +
         afterAlgorithms + "</BRUNDELQUAXITE>\n";
}

// The two entries that the tool accepts without a warning. ID 1 is given its ISOCODE_NAME, while
// ID 11 gets by with a SHORT_NAME alone.
const std::string kFiat = Entry("<ID>1</ID><SHORT_NAME>F</SHORT_NAME><ISOCODE_NAME>IsoCode</ISOCODE_NAME>");
const std::string kPsa = Entry("<ID>11</ID><SHORT_NAME>P</SHORT_NAME>");

TEST_F(CheckConfigTest, ReportsEachEntryAndEachSilentMiss) {
  struct SCase {
    const char* name;
    std::string configuration;
    // A warning alone leaves this at 0, as for a repeated ID or a second <ALGORITHMS>. A skipped
    // entry, a parse that stops early or a missing root element makes it 1.
    int status;
    std::vector<std::string> lines;  // each must appear in the report
  };
  // Two cases show how an ID is read: "0x0A" gives 0 because reading stops at the x, and " 11abc"
  // gives 11 because the blank is skipped and the letters end the number. In "not parsed to the
  // end", the last two lines take 14 and 18 bytes, so cutting 30 of these 32 leaves only "</". The
  // entry before it is whole, which is why 1 of 1 is reported although the status is 1.
  const SCase cases[] = {
      {"every entry usable",
       Document(kFiat + kPsa),
       0,
       {"line 4: entry 1 <ALGORITHM>: ID 1 creates CFiatAlgo, ISOCODE_NAME \"IsoCode\"",
        "line 5: entry 2 <ALGORITHM>: ID 11 creates CPsaAlgo", "2 of 2 entries create an algorithm"}},
      {"no ID",
       Document(kFiat + Entry("<SHORT_NAME>x</SHORT_NAME>")),
       1,
       {"entry 2 <ALGORITHM>: skipped: no <ID> element", "1 of 2 entries create an algorithm"}},
      {"no SHORT_NAME",
       Document(kFiat + Entry("<ID>20</ID>")),
       1,
       {"entry 2 <ALGORITHM>: skipped: ID \"20\" but no <SHORT_NAME> element"}},
      {"unknown ID",
       Document(kFiat + Entry("<ID>0x0A</ID><SHORT_NAME>x</SHORT_NAME>")),
       1,
       {"skipped: ID \"0x0A\" reads as 0, which is no algorithm ID (known: 1, 2, 10, 11, 20)"}},
      {"missing parameter element",
       Document(kFiat + Entry("<ID>10</ID><SHORT_NAME>R</SHORT_NAME><DIAGVERSION_NAME>D</DIAGVERSION_NAME>"
                              "<SOFTVERSION2_NAME>S</SOFTVERSION2_NAME>")),
       1,
       {"skipped: ID \"10\" needs <SOFTVERSION1_NAME>, which is missing"}},
      {"duplicate ID",
       Document(kPsa + kFiat + kPsa),
       0,
       {"entry 3: ID 11 is configured again; entry 1 is the one used, this one never is"}},
      {"blanks and empty names",
       Document(Entry("<ID>20</ID><SHORT_NAME>M</SHORT_NAME><DIAG_NAME> DIAG</DIAG_NAME>"
                      "<MB_NUMBER_NAME></MB_NUMBER_NAME>")),
       0,
       {"DIAG_NAME \" DIAG\"; MB_NUMBER_NAME \"\"",
        "entry 1: <DIAG_NAME> \" DIAG\" has blanks at its ends, which are part of the name",
        "entry 1: <MB_NUMBER_NAME> is empty, so no identification parameter can match it"}},
      {"letter case",
       Document(kFiat + Entry("<Id>11</Id><SHORT_NAME>P</SHORT_NAME>")),
       1,
       {"warning: line 5: element <Id> differs from <ID> only in letter case and is never read",
        "entry 2 <ALGORITHM>: skipped: no <ID> element"}},
      {"ID text read loosely",
       Document(Entry("<ID> 11abc</ID><SHORT_NAME>P</SHORT_NAME>")),
       0,
       {"ID 11 creates CPsaAlgo", "entry 1: ID \" 11abc\" is read as 11"}},
      {"second ALGORITHMS",
       Document(kFiat, "<ALGORITHMS>\n" + kPsa + "</ALGORITHMS>\n"),
       0,
       {"warning: line 6: a second <ALGORITHMS> element is ignored; only the one at line 3 is read",
        "1 of 1 entries create an algorithm"}},
      {"not parsed to the end",
       Document(kFiat).substr(0, Document(kFiat).size() - 30),
       1,
       {"1 of 1 entries create an algorithm", "the XML parser stopped here"}},
      {"no root",
       "<OTHER><SHORT_NAME>x</SHORT_NAME></OTHER>",
       1,
       {"ecu-identify: error: no <BRUNDELQUAXITE> element: nothing is configured\n"}},
      {"no ALGORITHMS",
       "<BRUNDELQUAXITE><SHORT_NAME>x</SHORT_NAME></BRUNDELQUAXITE>",
       1,
       {"ecu-identify: error: no <ALGORITHMS> element below <BRUNDELQUAXITE>: nothing is configured\n"}},
      {"unknown elements inside an entry",
       Document(Entry("<ID>1</ID><SHORT_NAME>F</SHORT_NAME><ISOCODE_NAME>IsoCode</ISOCODE_NAME>"
                      "<ISOCODE_NAM>x</ISOCODE_NAM><EXTRA/>")),
       0,
       {"warning: line 4: entry 1: element <ISOCODE_NAM> is not one an entry has and is never read; did you mean "
        "<ISOCODE_NAME>?\n",
        "warning: line 4: entry 1: element <EXTRA> is not one an entry has and is never read\n"}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SToolRun run = Check(c.configuration);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    // The tool's error lines go to standard error, the report to standard output.
    for (const std::string& line : c.lines) {
      // rfind with position 0 can match only at the very start, so this is a test for the prefix.
      const std::string& stream = line.rfind("ecu-identify: ", 0) == 0 ? run.err : run.out;
      // A substring search: further output around the expected text does not fail the case, and
      // the order of the lines is not checked.
      EXPECT_NE(stream.find(line), std::string::npos) << line << "\n" << run.out << run.err;
    }
  }
}

// Every line of the text report, escaped as a JSON string.
std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    // Only quotes and backslashes are escaped, so the text must hold no control characters. The
    // callers pass single lines and a path. A line with "IsoCode" in quotes turns into one with
    // \"IsoCode\".
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Splits at line breaks and drops what follows the last one: "a\nb\nc" gives a and b, and a text
// without a line break gives nothing.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // The step sets start just behind the break and searches on from there in one expression, so
  // start is already right when the body runs again.
  for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start = end + 1)) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

// The JSON form carries what the text form says: each entry and warning with
// its line as a number and its words as they are in the text, and the same
// exit status.
TEST_F(CheckConfigTest, JsonCarriesTheSameReport) {
  // The first configuration mixes good, skipped, repeated and warned-about entries. The second is
  // cut at 150 bytes: 142 come before the entry's closing tag, so it ends inside </ALGORITHM> and
  // the second <ALGORITHMS> is not reached. The third is the plain good case.
  const std::string configurations[] = {
      Document(kFiat + Entry("<Id>11</Id><SHORT_NAME>P</SHORT_NAME>") + kPsa + kPsa +
               Entry("<ID>10</ID><SHORT_NAME>R</SHORT_NAME>") + Entry("<ID>0x0A</ID><SHORT_NAME>x</SHORT_NAME>") +
               Entry("<ID>1</ID>") +
               Entry("<ID>20</ID><SHORT_NAME>M</SHORT_NAME><DIAG_NAME> D</DIAG_NAME>"
                     "<MB_NUMBER_NAME></MB_NUMBER_NAME>")),
      Document(kFiat, "<ALGORITHMS>\n" + kPsa + "</ALGORITHMS>\n").substr(0, 150),
      Document(kPsa),
  };
  for (const std::string& configuration : configurations) {
    SCOPED_TRACE(configuration);
    const fs::path file = dir.Path() / "checked.xml";
    WriteText(file, configuration);
    const SToolRun text = Check(configuration);
    // Has to follow Check, since it reads the file that call wrote.
    const SToolRun json =
        RunProgram(BQX_TOOL_PATH, {"check-config", "--json", file.string()}, "", dir.Path() / "scratch");
    EXPECT_EQ(json.status, text.status) << json.err;
    EXPECT_EQ(json.out.front(), '{');
    EXPECT_NE(json.out.find("\"configuration\": " + JsonText(file.string())), std::string::npos) << json.out;
    for (std::string line : Lines(text.out)) {
      // The heading holds the path, which was already looked up as the configuration member.
      if (line.rfind("configuration ", 0) == 0) continue;
      // The JSON holds a warning's words without this prefix. It has to go first, because the line
      // number is looked for at the start of what remains.
      if (line.rfind("warning: ", 0) == 0) line = line.substr(9);
      const size_t counts = line.find(" of ");
      if (line.find(" entries create an algorithm") != std::string::npos) {
        // For "7 of 12 entries create an algorithm", counts is 1: the text before it is 7, and the
        // text from position 5 to the next blank is 12. The members are expected on two
        // neighbouring lines, indented by two blanks.
        EXPECT_NE(json.out.find("\"created\": " + line.substr(0, counts) +
                                ",\n  \"total\": " + line.substr(counts + 4, line.find(' ', counts + 4) - counts - 4)),
                  std::string::npos)
            << line << "\n"
            << json.out;
        continue;
      }
      // What an object must start with when the text names no line.
      std::string located = "{\"line\": null, ";
      if (line.rfind("line ", 0) == 0) {
        const size_t colon = line.find(": ");
        located = "{\"line\": " + line.substr(5, colon - 5) + ", ";
        line = line.substr(colon + 2);
      }
      // The closing brace in the search makes sure that the words are complete and the last member
      // of their object, not the beginning of a longer text.
      const size_t at = json.out.find(JsonText(line) + "}");
      ASSERT_NE(at, std::string::npos) << line << "\n" << json.out;
      // Looks backwards from the words for the nearest object start of any line number and for the
      // nearest one with the expected number. They are at the same place only if the words belong
      // to an object with that number; a match in an earlier object gives a smaller position.
      EXPECT_EQ(json.out.rfind(located, at), json.out.rfind("{\"line\": ", at)) << line << "\n" << json.out;
    }
  }
  // Leaves <OTHER/> in checked.xml for the JSON run below. There the error is a member of the JSON
  // on standard output, without the tool's name in front.
  const SToolRun broken = Check("<OTHER/>");
  const SToolRun json = RunProgram(BQX_TOOL_PATH, {"check-config", "--json", (dir.Path() / "checked.xml").string()}, "",
                                   dir.Path() / "scratch");
  EXPECT_EQ(json.status, 1);
  EXPECT_NE(json.out.find("\"error\": \"no <BRUNDELQUAXITE> element: nothing is configured\""), std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("\"usable\": false"), std::string::npos) << json.out;
  EXPECT_EQ(broken.status, 1);
}

TEST_F(CheckConfigTest, FileProblemsAreNamed) {
  const fs::path scratch = dir.Path() / "scratch";
  const std::string missing = (dir.Path() / "none.xml").string();
  fs::create_directory(dir.Path() / "folder.xml");
  const std::string folder = (dir.Path() / "folder.xml").string();
  WriteText(dir.Path() / "locked.xml", Document(kFiat));
  // Takes away the right to read. Deleting a file needs rights on its folder, not on the file, so
  // this does not hinder removing the folder later.
  fs::permissions(dir.Path() / "locked.xml", fs::perms::none);
  const std::string locked = (dir.Path() / "locked.xml").string();
  struct SCase {
    std::string path;
    std::string message;
  };
  // The whole of standard error is compared, so each message must name the path as given and end
  // with the system's own words for the failure.
  const SCase cases[] = {
      {missing, "ecu-identify: cannot read configuration file " + missing + ": No such file or directory\n"},
      {folder, "ecu-identify: cannot read configuration file " + folder + ": Is a directory\n"},
      {locked, "ecu-identify: cannot read configuration file " + locked + ": Permission denied\n"},
  };
  SToolRun run;
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.path);
    // Running as root reads any file.
    if (c.path == locked && geteuid() == 0) continue;
    run = RunProgram(BQX_TOOL_PATH, {"check-config", c.path}, "", scratch);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.message);
  }
  // A file that exists but has no bytes counts as a file problem, with status 2, not as a
  // configuration without a root element, which gives 1.
  run = Check("");
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("is empty: nothing is configured"), std::string::npos) << run.err;
  run = RunProgram(BQX_TOOL_PATH, {"check-config", "a.xml", "b.xml"}, "", scratch);
  EXPECT_EQ(run.status, 2);
}

TEST_F(CheckConfigTest, DashReadsTheConfigurationFromStandardInput) {
  const SToolRun run = RunProgram(BQX_TOOL_PATH, {"check-config", "-"}, Document(kFiat + kPsa), dir.Path() / "scratch");
  EXPECT_EQ(run.status, 0) << run.err;
  // Standard input is named where the path would be, and the position 0 ties the match to the
  // start of the output.
  EXPECT_EQ(run.out.rfind("configuration standard input\nline 4: entry 1 <ALGORITHM>: ID 1 creates CFiatAlgo", 0), 0u)
      << run.out;
  EXPECT_NE(run.out.find("2 of 2 entries create an algorithm\n"), std::string::npos) << run.out;

  // The first three lines take 59 bytes, so 60 leaves just the "<" of the first entry. There is
  // something to parse, hence status 1, while the empty input below gives 2.
  const SToolRun cut =
      RunProgram(BQX_TOOL_PATH, {"check-config", "-"}, Document(kFiat).substr(0, 60), dir.Path() / "scratch");
  EXPECT_EQ(cut.status, 1);
  const SToolRun empty = RunProgram(BQX_TOOL_PATH, {"check-config", "-"}, "", dir.Path() / "scratch");
  EXPECT_EQ(empty.status, 2);
  EXPECT_EQ(empty.err, "ecu-identify: standard input is empty: nothing is configured\n");
}

TEST_F(CheckConfigTest, DefaultsToTheConfigurationBesideTheModule) {
  const fs::path module = dir.Path() / "Brundelquaxite.so";
  // The module is copied so that the only configuration beside it is the one written here, under
  // the module's name with the ending .xml.
  fs::copy_file(BQX_MODULE_PATH, module);
  WriteText(dir.Path() / "Brundelquaxite.xml", Document(kFiat));
  const SToolRun run =
      RunProgram(BQX_TOOL_PATH, {"check-config", "--library", module.string()}, "", dir.Path() / "scratch");
  EXPECT_EQ(run.status, 0) << run.err;
  // The heading shows which file was chosen, although no configuration path was passed.
  EXPECT_NE(run.out.find("configuration " + (dir.Path() / "Brundelquaxite.xml").string()), std::string::npos)
      << run.out;
}

// A file saved as UTF-16 is read as its UTF-8 form: the report names the
// encoding and says the rest as for the UTF-8 file, line numbers included; a
// parameter name outside ASCII is one that a record matches only with exactly
// its bytes, whatever the encoding.
TEST_F(CheckConfigTest, NamesTheEncodingAndWarnsOfNamesOutsideAscii) {
  const std::string ascii = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n" + Document(kFiat + kPsa);
  const std::string outside =
      Document(kPsa + Entry("<ID>1</ID><SHORT_NAME>F</SHORT_NAME><ISOCODE_NAME>Is\xc3\xb6</ISOCODE_NAME>"));
  const fs::path file = dir.Path() / "checked.xml";
  // Reads whatever checked.xml holds at the moment of the call, so each use has to come right
  // after the Check it belongs to.
  const auto json = [this, &file]() {
    return RunProgram(BQX_TOOL_PATH, {"check-config", "--json", file.string()}, "", dir.Path() / "scratch");
  };

  const SToolRun asUtf8 = Check(ascii);
  EXPECT_EQ(asUtf8.out.find("encoding"), std::string::npos) << asUtf8.out;
  EXPECT_NE(json().out.find("\n  \"encoding\": null,\n"), std::string::npos);
  for (const bool bigEndian : {false, true}) {
    const std::string name = bigEndian ? "UTF-16BE" : "UTF-16LE";
    SCOPED_TRACE(name);
    const std::string line = "encoding: " + name + " (byte-order mark), read as UTF-8\n";
    const SToolRun run = Check(Utf16WithMark(ascii, bigEndian));
    EXPECT_EQ(run.status, asUtf8.status) << run.err;
    std::string expected = asUtf8.out;
    // The expected report is the one for the plain file with the encoding line put in as the
    // second line. Anything else that differs, line numbers included, fails the comparison.
    expected.insert(expected.find('\n') + 1, line);
    EXPECT_EQ(run.out, expected);
    EXPECT_NE(json().out.find("\n  \"encoding\": \"" + name + "\",\n"), std::string::npos);

    // Standard input is read the same way.
    const SToolRun piped =
        RunProgram(BQX_TOOL_PATH, {"check-config", "-"}, Utf16WithMark(outside, bigEndian), dir.Path() / "scratch");
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out.rfind("configuration standard input\n" + line +
                                  "line 4: entry 1 <ALGORITHM>: ID 11 creates CPsaAlgo\n"
                                  "line 5: entry 2 <ALGORITHM>: ID 1 creates CFiatAlgo, ISOCODE_NAME \"Is\xc3\xb6\"\n",
                              0),
              0u)
        << piped.out;
    // The four bytes are I, s and the two UTF-8 bytes of the last letter, although the input held
    // it as one UTF-16 unit. The warning does not change the status.
    EXPECT_NE(piped.out.find("warning: line 5: entry 2: <ISOCODE_NAME> \"Is\xc3\xb6\" holds text outside ASCII: a "
                             "record matches it only with exactly its UTF-8 bytes, 49 73 C3 B6\n"),
              std::string::npos)
        << piped.out;
  }

  // A file without a mark is read byte for byte, whatever its declaration
  // says: a Latin-1 name stays the one byte it is (shown escaped, as no
  // UTF-8, with its bytes in hex).
  const SToolRun latin1 =
      Check("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" +
            Document(Entry("<ID>1</ID><SHORT_NAME>F</SHORT_NAME><ISOCODE_NAME>Is\xf6</ISOCODE_NAME>")));
  EXPECT_EQ(latin1.status, 0) << latin1.err;
  EXPECT_EQ(latin1.out.find("encoding"), std::string::npos) << latin1.out;
  EXPECT_NE(latin1.out.find("warning: line 5: entry 1: <ISOCODE_NAME> \"Is\\xf6\" holds bytes outside ASCII: a record "
                            "matches it only with exactly these bytes, 49 73 F6\n"),
            std::string::npos)
      << latin1.out;
}

}  // namespace
