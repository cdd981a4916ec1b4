/*
 * Pins the rules by which a configuration text becomes algorithm objects: element lookup, text
 * extraction, the structure required, the conversion of IDs, the exact trace and the reports to an
 * observer. Most tests take a text through ParseConfiguration, which fills a document, and
 * WalkConfiguration, which appends objects and writes the trace; Walk bundles these steps and
 * returns plain strings, which ExpectWalks compares with tables. The text passed to the parser is
 * declared before its document and so outlives it, which matters to a tree that points into its
 * text, as pugixml builds when parsing in place.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "algorithms/cnh_algo.h"
#include "algorithms/fiat_algo.h"
#include "algorithms/mercedes_algo.h"
#include "algorithms/psa_algo.h"
#include "algorithms/renault_algo.h"
#include "config/schema.h"
#include "core/algo.h"
#include "support/trace_recorder.h"

using bqx::CAlgo;
using bqx::CCNHAlgo;
using bqx::CFiatAlgo;
using bqx::CMercedesAlgo;
using bqx::CPsaAlgo;
using bqx::CRenaultAlgo;
using bqx::EEntryOutcome;
using bqx::IConfigurationObserver;
using bqx::SEntryReport;
using bqx::SMercedesParameters;
using bqx::SPsaParameters;
using bqx::SRenaultParameters;

namespace {

// One registered object as "ID Class[names]", so that tables can say which
// objects a walk must create, in order, with which parameter names.
std::string Describe(const CAlgo& algo) {
  // The pointer casts give null for an object of another class, so the chain ends at the class
  // that fits. The "?" at the end lets an unexpected class show up in the comparison instead of
  // stopping the test.
  const std::string id = std::to_string(algo.GetAlgoId()) + " ";
  if (auto* fiat = dynamic_cast<const CFiatAlgo*>(&algo)) {
    return id + "Fiat[" + fiat->GetParameters().isoCodeName + "]";
  }
  if (auto* renault = dynamic_cast<const CRenaultAlgo*>(&algo)) {
    const SRenaultParameters& p = renault->GetParameters();
    return id + "Renault[" + p.diagVersionName + "|" + p.softVersion1Name + "|" + p.softVersion2Name + "]";
  }
  if (auto* mercedes = dynamic_cast<const CMercedesAlgo*>(&algo)) {
    const SMercedesParameters& p = mercedes->GetParameters();
    return id + "Mercedes[" + p.diagName + "|" + p.mbNumberName + "]";
  }
  if (auto* psa = dynamic_cast<const CPsaAlgo*>(&algo)) {
    const SPsaParameters& p = psa->GetParameters();
    // The separators stay when the names are empty, so "11 PSA[||]" stands for three empty names,
    // which is what the walks here expect for ID 11.
    return id + "PSA[" + p.name1 + "|" + p.name2 + "|" + p.name3 + "]";
  }
  if (dynamic_cast<const CCNHAlgo*>(&algo) != nullptr) return id + "CNH";
  return id + "?";
}

// Holds the trace in two forms: messages keeps the boundaries between single calls, trace is their
// joined text. All of it is copied, so it stays valid after the document and the objects are gone.
struct Walked {
  std::vector<std::string> objects;
  std::vector<std::string> messages;
  std::string trace;
};

Walked Walk(const std::string& xml, IConfigurationObserver* observer = nullptr) {
  // ParseConfiguration takes a string it may change, so it gets a copy and the caller's text can
  // be used again.
  std::string text = xml;
  pugi::xml_document document;
  bqx::ParseConfiguration(text, document);
  bqx::SAlgoObjects algos;
  // Created after parsing, so that it holds what the walk writes and nothing from the parse.
  TraceRecorder trace;
  bqx::WalkConfiguration(document, algos, observer);
  Walked walked;
  for (const std::unique_ptr<CAlgo>& algo : algos) walked.objects.push_back(Describe(*algo));
  walked.messages = trace.Messages();
  walked.trace = trace.Text();
  return walked;
}

// A root with its own SHORT_NAME and these entries inside ALGORITHMS.
std::string WithEntries(const std::string& entries) {
  // The root's own SHORT_NAME lets the walk go on whatever the entries contain, so a case can
  // leave SHORT_NAME out of an entry and test that entry's rule alone.
  return "<BRUNDELQUAXITE><SHORT_NAME>Set</SHORT_NAME><ALGORITHMS>" + entries + "</ALGORITHMS></BRUNDELQUAXITE>";
}

// The three lines every entry with ID and SHORT_NAME writes.
std::string Lines(const std::string& id, const std::string& shortName, const std::string& description = "") {
  // The DESCRIPTION line is written even for an entry without one: Lines("2", "C") gives
  // "ALGORITHM ID : 2\nSHORT_NAME : C\nDESCRIPTION : \n".
  return "ALGORITHM ID : " + id + "\nSHORT_NAME : " + shortName + "\nDESCRIPTION : " + description + "\n";
}

// The objects are given in the form of Describe and in file order, the trace as joined text. An
// empty list with a trace that is not empty describes an entry that was begun but gave no object.
struct WalkCase {
  const char* what;
  std::string xml;
  std::vector<std::string> objects;
  std::string trace;
};

// Compares the joined trace, so how the text is divided into messages does not matter here; the
// test of the example configuration checks that.
void ExpectWalks(const std::vector<WalkCase>& cases) {
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Walked walked = Walk(c.xml);
    EXPECT_EQ(walked.objects, c.objects);
    EXPECT_EQ(walked.trace, c.trace);
  }
}

// Belongs with kRenaultLine: a change to a name here needs the same change there. The line is a
// single message that sets two blanks before each element name.
const char kRenaultNames[] =
    "<DIAGVERSION_NAME>D</DIAGVERSION_NAME><SOFTVERSION1_NAME>S1</SOFTVERSION1_NAME>"
    "<SOFTVERSION2_NAME>S2</SOFTVERSION2_NAME>";
const char kRenaultLine[] = "  DIAGVERSION_NAME: D  SOFTVERSION1_NAME: S1  SOFTVERSION2_NAME: S2\n";
// Paired with kMercedesLine in the same way.
const char kMercedesNames[] = "<DIAG_NAME>DG</DIAG_NAME><MB_NUMBER_NAME>MB</MB_NUMBER_NAME>";
const char kMercedesLine[] = "  DIAG_NAME: DG  MB_NUMBER_NAME: MB\n";

// Compares single messages, which a joined trace could not tell apart. An entry takes nine, a
// label, a text and a line end for each of its three lines, and IDs 1, 10 and 20 add one whole
// parameter line each: 5 * 9 + 3 = 48 messages.
TEST(ConfigSchemaTest, ExampleConfigurationCreatesFiveObjectsWithThisExactTrace) {
  std::string text;
  {
    // Read in binary mode, so that the parser gets the file's bytes with their line ends
    // unchanged.
    std::FILE* file = std::fopen(BQX_SOURCE_DIR "/config/Brundelquaxite.xml", "rb");
    ASSERT_NE(file, nullptr);
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
  }
  const Walked walked = Walk(text);
  EXPECT_EQ(walked.objects,
            (std::vector<std::string>{"1 Fiat[IsoCode]", "2 CNH", "10 Renault[DiagVersion|SoftVersion1|SoftVersion2]",
                                      "11 PSA[||]", "20 Mercedes[DIAG|MB_NUMBER]"}));
  // clang-format off
  const std::vector<std::string> expected = {
      "ALGORITHM ID : ", "1", "\n",
      "SHORT_NAME : ", "Fiat", "\n",
      "DESCRIPTION : ", "Variant by ISO code", "\n",
      "  ISOCODE_NAME: IsoCode\n",
      "ALGORITHM ID : ", "2", "\n",
      "SHORT_NAME : ", "CNH", "\n",
      "DESCRIPTION : ", "No rule of its own", "\n",
      "ALGORITHM ID : ", "10", "\n",
      "SHORT_NAME : ", "Renault", "\n",
      "DESCRIPTION : ", "Diagnostic and software versions", "\n",
      "  DIAGVERSION_NAME: DiagVersion  SOFTVERSION1_NAME: SoftVersion1"
      "  SOFTVERSION2_NAME: SoftVersion2\n",
      "ALGORITHM ID : ", "11", "\n",
      "SHORT_NAME : ", "PSA", "\n",
      "DESCRIPTION : ", "Most specific candidate", "\n",
      "ALGORITHM ID : ", "20", "\n",
      "SHORT_NAME : ", "Mercedes", "\n",
      "DESCRIPTION : ", "Diagnostic identifier and part number", "\n",
      "  DIAG_NAME: DIAG  MB_NUMBER_NAME: MB_NUMBER\n",
  };
  // clang-format on
  EXPECT_EQ(walked.messages, expected);
}

TEST(ConfigSchemaTest, LookupIsDepthFirstInDocumentOrderAndNeverMatchesItsStart) {
  std::string text =
      "<R><A><X>deep</X></A><X>shallow</X>"
      "<Y>outer<Y>inner</Y></Y><y>lower</y><Z/></R>";
  pugi::xml_document document;
  bqx::ParseConfiguration(text, document);
  // The document itself is a node above the root element, so its first child is R, with the
  // children A, X, Y, y and Z.
  const pugi::xml_node root = document.first_child();

  // All descendants of a child are searched before the next child.
  EXPECT_STREQ(bqx::FindFirstElement(root, "X").first_child().value(), "deep");
  // A child is tested before its descendants.
  const pugi::xml_node outer = bqx::FindFirstElement(root, "Y");
  EXPECT_STREQ(outer.first_child().value(), "outer");
  // The start node itself never matches; its descendant does.
  EXPECT_STREQ(bqx::FindFirstElement(outer, "Y").first_child().value(), "inner");
  // The inner Y has no element below it. A search without a result gives an empty node, which
  // tests as false and may itself be the start of another search, as the line with
  // pugi::xml_node() shows.
  EXPECT_FALSE(bqx::FindFirstElement(bqx::FindFirstElement(outer, "Y"), "Y"));
  EXPECT_FALSE(bqx::FindFirstElement(root, "R"));
  // Exact bytes: no case folding, no prefix match; an empty start finds nothing.
  EXPECT_STREQ(bqx::FindFirstElement(root, "y").first_child().value(), "lower");
  EXPECT_FALSE(bqx::FindFirstElement(root, "x"));
  EXPECT_FALSE(bqx::FindFirstElement(root, "ZZ"));
  EXPECT_FALSE(bqx::FindFirstElement(pugi::xml_node(), "X"));
  // The search leaves the subtree of its start: Z is a sibling of A, not inside.
  EXPECT_FALSE(bqx::FindFirstElement(bqx::FindFirstElement(root, "A"), "Z"));
}

TEST(ConfigSchemaTest, LookupSurvivesNestingFarDeeperThanAnyStack) {
  const size_t depth = 500000;
  std::string text;
  // One level takes 7 bytes, "<a>" and "</a>", so 500,000 levels need 3,500,000. The 32 bytes on
  // top leave room for the ID element, which takes 10.
  text.reserve(depth * 7 + 32);
  for (size_t i = 0; i < depth; ++i) text += "<a>";
  text += "<ID>2</ID>";
  for (size_t i = 0; i < depth; ++i) text += "</a>";
  pugi::xml_document document;
  bqx::ParseConfiguration(text, document);
  std::string id;
  EXPECT_TRUE(bqx::GetElementText(document, "ID", id));
  EXPECT_EQ(id, "2");
  // A name that does not occur makes the search go down through every level and back up again,
  // whereas the lookup of ID stops at the bottom. A search that called itself for each level would
  // need 500,000 stack frames.
  EXPECT_FALSE(bqx::FindFirstElement(document, "MISSING"));
}

TEST(ConfigSchemaTest, ElementTextIsTheFirstChildsBytesAsWritten) {
  struct Case {
    const char* what;
    std::string content;  // what stands between <ID> and </ID>
    std::string text;
  };
  // Only the first child node counts. In "<B>5</B>7" that is an element, so the text is empty
  // although 7 follows. In "7<!-- c -->8" it is the text 7, and 8 becomes a node of its own.
  // Blanks alone give an empty text, but blanks around other characters are kept.
  const std::vector<Case> cases = {
      {"blanks kept on both sides", "  1  ", "  1  "},
      {"empty element", "", ""},
      {"blanks only", "   ", ""},
      {"line ends and tabs only", "\r\n\t ", ""},
      {"control bytes only count as whitespace", "\v\x01\x1f", ""},
      {"content starting with an element", "<B>5</B>7", ""},
      {"blanks, then an element", " \n <B>5</B>", ""},
      {"control bytes, then an element", "\x01<B>5</B>", ""},
      {"references kept as written", "a &amp; b &#65; &lt;", "a &amp; b &#65; &lt;"},
      {"line ends not converted", "a\r\nb\rc", "a\r\nb\rc"},
      {"a comment gives no node", "<!-- c -->7", "7"},
      {"a processing instruction gives no node", "<?pi x?>7", "7"},
      {"a CDATA section gives no node", "<![CDATA[x]]>7", "7"},
      {"the text up to the next markup", "7<!-- c -->8", "7"},
      {"bytes above 127 unchanged", "\xe9\xfc\xff", "\xe9\xfc\xff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = "<R><ID>" + c.content + "</ID></R>";
    pugi::xml_document document;
    bqx::ParseConfiguration(text, document);
    // Starts with a value that no case expects, so an empty result proves that the string was
    // assigned and not just left alone.
    std::string got = "unchanged";
    EXPECT_TRUE(bqx::GetElementText(document, "ID", got));
    EXPECT_EQ(got, c.text);
  }
  std::string text = "<R><id>1</id></R>";
  pugi::xml_document document;
  bqx::ParseConfiguration(text, document);
  std::string got = "unchanged";
  // A missing element differs from an empty one: the call returns false and leaves the caller's
  // string as it was. The lower-case id does not count as ID.
  EXPECT_FALSE(bqx::GetElementText(document, "ID", got));
  EXPECT_EQ(got, "unchanged");
}

TEST(ConfigSchemaTest, DocumentStructureDecidesWhetherAnythingIsWalked) {
  // ID 2 needs no parameter names, so whether an object appears depends on the structure around
  // this entry alone.
  const std::string entry = "<A><ID>2</ID><SHORT_NAME>C</SHORT_NAME></A>";
  const std::vector<std::string> cnh = {"2 CNH"};
  // The root, its SHORT_NAME and ALGORITHMS are each looked up among all descendants, which is why
  // a wrapper does no harm and why an entry's SHORT_NAME can serve for the root's. If one of the
  // three is missing, nothing is traced, not even for a complete entry. In the attribute case
  // ID="11" changes nothing, and the element's 2 decides.
  ExpectWalks({
      {"no root", "<OTHER><SHORT_NAME>S</SHORT_NAME><ALGORITHMS>" + entry + "</ALGORITHMS></OTHER>", {}, ""},
      {"root in lower case",
       "<brundelquaxite><SHORT_NAME>S</SHORT_NAME><ALGORITHMS>" + entry + "</ALGORITHMS></brundelquaxite>",
       {},
       ""},
      {"root inside a wrapper",
       "<W><BRUNDELQUAXITE><SHORT_NAME>S</SHORT_NAME><ALGORITHMS>" + entry + "</ALGORITHMS></BRUNDELQUAXITE></W>", cnh,
       Lines("2", "C")},
      {"no SHORT_NAME anywhere below the root",
       "<BRUNDELQUAXITE><ALGORITHMS><A><ID>2</ID></A></ALGORITHMS></BRUNDELQUAXITE>",
       {},
       ""},
      {"SHORT_NAME outside the root does not count",
       "<W><SHORT_NAME>S</SHORT_NAME><BRUNDELQUAXITE><ALGORITHMS><A><ID>2</ID></A></ALGORITHMS>"
       "</BRUNDELQUAXITE></W>",
       {},
       ""},
      {"the root passes on an entry's SHORT_NAME",
       "<BRUNDELQUAXITE><ALGORITHMS>" + entry + "</ALGORITHMS></BRUNDELQUAXITE>", cnh, Lines("2", "C")},
      {"SHORT_NAME after ALGORITHMS",
       "<BRUNDELQUAXITE><ALGORITHMS>" + entry + "</ALGORITHMS><SHORT_NAME>S</SHORT_NAME></BRUNDELQUAXITE>", cnh,
       Lines("2", "C")},
      {"no ALGORITHMS", "<BRUNDELQUAXITE><SHORT_NAME>S</SHORT_NAME>" + entry + "</BRUNDELQUAXITE>", {}, ""},
      {"empty ALGORITHMS", WithEntries(""), {}, ""},
      {"ALGORITHMS in lower case",
       "<BRUNDELQUAXITE><SHORT_NAME>S</SHORT_NAME><algorithms>" + entry + "</algorithms></BRUNDELQUAXITE>",
       {},
       ""},
      {"ALGORITHMS deeper inside the root",
       "<BRUNDELQUAXITE><SHORT_NAME>S</SHORT_NAME><SET><ALGORITHMS>" + entry + "</ALGORITHMS></SET></BRUNDELQUAXITE>",
       cnh, Lines("2", "C")},
      {"a second ALGORITHMS is ignored",
       "<BRUNDELQUAXITE><SHORT_NAME>S</SHORT_NAME><ALGORITHMS>" + entry +
           "</ALGORITHMS><ALGORITHMS><A><ID>11</ID><SHORT_NAME>P</SHORT_NAME></A></ALGORITHMS>"
           "</BRUNDELQUAXITE>",
       cnh, Lines("2", "C")},
      {"declaration, doctype, comment and instruction before the root",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<!DOCTYPE BRUNDELQUAXITE [\n"
       "<!ENTITY e \"v\">\n]>\n<!-- comment <BRUNDELQUAXITE> -->\n<?pi data?>\n" +
           WithEntries(entry),
       cnh, Lines("2", "C")},
      {"attributes are ignored",
       "<BRUNDELQUAXITE ID=\"1\"><SHORT_NAME a=\"b\">S</SHORT_NAME><ALGORITHMS x=\"1\">"
       "<A ID=\"11\"><ID n=\"m\">2</ID><SHORT_NAME>C</SHORT_NAME></A></ALGORITHMS>"
       "</BRUNDELQUAXITE>",
       cnh, Lines("2", "C")},
  });
}

TEST(ConfigSchemaTest, EachEntryIsTracedAndCreatesTheObjectItsIdStandsFor) {
  const std::string renault = kRenaultNames;
  const std::string mercedes = kMercedesNames;
  // An entry passes through stages, and the trace shows how far it got. Without an ID it writes
  // nothing, and without a SHORT_NAME just the ID line. If a parameter name is missing, it writes
  // its three lines but neither a parameter line nor an object: ID 10 without SOFTVERSION1_NAME
  // leaves exactly Lines("10", "R"). Parameters follow the order of the class, not of the file, so
  // DIAG_NAME is traced before MB_NUMBER_NAME even where the file has them the other way round.
  ExpectWalks({
      {"entry elements of any name",
       WithEntries("<ENTRY><ID>2</ID><SHORT_NAME>C</SHORT_NAME></ENTRY>"
                   "<x><ID>11</ID><SHORT_NAME>P</SHORT_NAME></x>"),
       {"2 CNH", "11 PSA[||]"},
       Lines("2", "C") + Lines("11", "P")},
      {"ID inside a wrapper",
       WithEntries("<A><W><V><ID>2</ID></V></W><SHORT_NAME>C</SHORT_NAME></A>"),
       {"2 CNH"},
       Lines("2", "C")},
      {"the first ID in document order counts",
       WithEntries("<A><W><ID>2</ID></W><ID>11</ID><SHORT_NAME>C</SHORT_NAME></A>"),
       {"2 CNH"},
       Lines("2", "C")},
      {"description traced when present",
       WithEntries("<A><ID>11</ID><SHORT_NAME>P</SHORT_NAME><DESCRIPTION>Most</DESCRIPTION></A>"),
       {"11 PSA[||]"},
       Lines("11", "P", "Most")},
      {"no ID: skipped without a line",
       WithEntries("<A><SHORT_NAME>C</SHORT_NAME></A><A><id>2</id><SHORT_NAME>C</SHORT_NAME></A>"),
       {},
       ""},
      {"text between entries is an entry without ID",
       WithEntries("loose text<A><ID>2</ID><SHORT_NAME>C</SHORT_NAME></A>more"),
       {"2 CNH"},
       Lines("2", "C")},
      {"no SHORT_NAME: only the ID line",
       WithEntries("<A><ID>2</ID><DESCRIPTION>D</DESCRIPTION></A><A><ID>11</ID>"
                   "<short_name>P</short_name></A>"),
       {},
       "ALGORITHM ID : 2\nALGORITHM ID : 11\n"},
      {"parameter names of a class without any are never read",
       WithEntries("<A><ID>2</ID><SHORT_NAME>C</SHORT_NAME><ISOCODE_NAME>I</ISOCODE_NAME>" + mercedes +
                   "</A><A><ID>11</ID><SHORT_NAME>P</SHORT_NAME>" + renault + "</A>"),
       {"2 CNH", "11 PSA[||]"},
       Lines("2", "C") + Lines("11", "P")},
      {"Renault without SOFTVERSION1_NAME",
       WithEntries("<A><ID>10</ID><SHORT_NAME>R</SHORT_NAME><DIAGVERSION_NAME>D</DIAGVERSION_NAME>"
                   "<SOFTVERSION2_NAME>S2</SOFTVERSION2_NAME></A>"),
       {},
       Lines("10", "R")},
      {"Mercedes without DIAG_NAME",
       WithEntries("<A><ID>20</ID><SHORT_NAME>M</SHORT_NAME>"
                   "<MB_NUMBER_NAME>MB</MB_NUMBER_NAME></A>"),
       {},
       Lines("20", "M")},
      {"Fiat without ISOCODE_NAME, or with it in lower case",
       WithEntries("<A><ID>1</ID><SHORT_NAME>F</SHORT_NAME><isocode_name>I</isocode_name></A>"),
       {},
       Lines("1", "F")},
      {"parameter names nested and in any order, read in the record's order",
       WithEntries("<A><ID>20</ID><SHORT_NAME>M</SHORT_NAME><MB_NUMBER_NAME>MB</MB_NUMBER_NAME>"
                   "<W><DIAG_NAME>DG</DIAG_NAME></W></A>"),
       {"20 Mercedes[DG|MB]"},
       Lines("20", "M") + kMercedesLine},
      {"two entries with the same ID: both, in file order",
       WithEntries("<A><ID>1</ID><SHORT_NAME>F</SHORT_NAME><ISOCODE_NAME>First</ISOCODE_NAME></A>"
                   "<A><ID>1</ID><SHORT_NAME>F</SHORT_NAME><ISOCODE_NAME>Second</ISOCODE_NAME></A>"),
       {"1 Fiat[First]", "1 Fiat[Second]"},
       Lines("1", "F") + "  ISOCODE_NAME: First\n" + Lines("1", "F") + "  ISOCODE_NAME: Second\n"},
      {"an empty parameter name",
       WithEntries("<A><ID>1</ID><SHORT_NAME>F</SHORT_NAME><ISOCODE_NAME></ISOCODE_NAME></A>"),
       {"1 Fiat[]"},
       Lines("1", "F") + "  ISOCODE_NAME: \n"},
      {"blanks around a parameter name are kept",
       WithEntries("<A><ID>1</ID><SHORT_NAME>F</SHORT_NAME><ISOCODE_NAME> Iso </ISOCODE_NAME></A>"),
       {"1 Fiat[ Iso ]"},
       Lines("1", "F") + "  ISOCODE_NAME:  Iso \n"},
      {"references kept in every text",
       WithEntries("<A><ID>1</ID><SHORT_NAME>A &amp; B</SHORT_NAME><DESCRIPTION>&#233;</DESCRIPTION>"
                   "<ISOCODE_NAME>Iso&lt;1&gt;</ISOCODE_NAME></A>"),
       {"1 Fiat[Iso&lt;1&gt;]"},
       Lines("1", "A &amp; B", "&#233;") + "  ISOCODE_NAME: Iso&lt;1&gt;\n"},
      {"percent signs are not a format",
       WithEntries("<A><ID>1</ID><SHORT_NAME>%s%n</SHORT_NAME><ISOCODE_NAME>%d</ISOCODE_NAME></A>"),
       {"1 Fiat[%d]"},
       Lines("1", "%s%n") + "  ISOCODE_NAME: %d\n"},
  });
}

TEST(ConfigSchemaTest, IdTextIsConvertedByTheDecimalRuleButTracedAsWritten) {
  struct Case {
    const char* what;
    std::string id;
    std::string names;  // parameter-name elements of the entry
    std::vector<std::string> objects;
    std::string line;  // the parameter line, if any
  };
  // Conversion skips leading blanks, takes a sign and stops at the first character that is not a
  // digit, so "10abc" gives 10 and "0x0A" gives 0. The result is reduced to 32 bits: 4294967298 is
  // 2^32 + 2 and gives 2, and -4294967294 + 2^32 gives 2 as well. For -1, 0 and 3 there is no
  // class, so no parameter line appears, even where the names are present.
  const std::vector<Case> cases = {
      {"digits then letters", "10abc", kRenaultNames, {"10 Renault[D|S1|S2]"}, kRenaultLine},
      {"a leading blank", " 20", kMercedesNames, {"20 Mercedes[DG|MB]"}, kMercedesLine},
      {"blanks on both sides", "  11  ", "", {"11 PSA[||]"}, ""},
      {"a plus sign", "+1", "<ISOCODE_NAME>I</ISOCODE_NAME>", {"1 Fiat[I]"}, "  ISOCODE_NAME: I\n"},
      {"leading zeros", "002", "", {"2 CNH"}, ""},
      {"wraps around 32 bits", "4294967298", "", {"2 CNH"}, ""},
      {"negative", "-1", "<ISOCODE_NAME>I</ISOCODE_NAME>", {}, ""},
      {"minus two wraps to no class", "-4294967294", "", {"2 CNH"}, ""},
      {"hexadecimal reads as 0", "0x0A", kRenaultNames, {}, ""},
      {"empty", "", "", {}, ""},
      {"no digits", "two", "", {}, ""},
      {"not in the table", "3", "", {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Walked walked = Walk(WithEntries("<A><ID>" + c.id + "</ID><SHORT_NAME>N</SHORT_NAME>" + c.names + "</A>"));
    EXPECT_EQ(walked.objects, c.objects);
    // The ID line must show the text of the element, such as "  11  " with its blanks, and not the
    // converted number.
    EXPECT_EQ(walked.trace, Lines(c.id, "N") + c.line);
  }
}

TEST(ConfigSchemaTest, ParameterLineIsTracedWholeHoweverLong) {
  // With 5000 characters in the first name, a line cut at some buffer size would lose the two
  // names after it, and the comparison with the last message would fail.
  const std::string longName(5000, 'n');
  const Walked walked = Walk(WithEntries("<A><ID>10</ID><SHORT_NAME>R</SHORT_NAME><DIAGVERSION_NAME>" + longName +
                                         "</DIAGVERSION_NAME><SOFTVERSION1_NAME>a</SOFTVERSION1_NAME>"
                                         "<SOFTVERSION2_NAME>b</SOFTVERSION2_NAME></A>"));
  ASSERT_EQ(walked.objects.size(), 1u);
  EXPECT_EQ(walked.objects[0], "10 Renault[" + longName + "|a|b]");
  // Calling back() on an empty vector is undefined, so the test has to stop here if nothing was
  // traced.
  ASSERT_FALSE(walked.messages.empty());
  EXPECT_EQ(walked.messages.back(),
            "  DIAGVERSION_NAME: " + longName + "  SOFTVERSION1_NAME: a  SOFTVERSION2_NAME: b\n");
}

TEST(ConfigSchemaTest, BrokenDocumentsWalkWhateverTreeWasBuilt) {
  // Leaves ALGORITHMS and the root open, so each case decides how the document ends or breaks.
  const std::string head = "<BRUNDELQUAXITE><SHORT_NAME>S</SHORT_NAME><ALGORITHMS>";
  // What was built before the break still counts. Cut off after "CN", the entry already has an ID
  // and a SHORT_NAME and gives an object with the shortened name. After the mismatched </B> the
  // entry with ID 11 is not in the tree, so neither an object nor a trace line comes from it. In
  // the last case the open quote takes in the ID and the SHORT_NAME, so no entry with an ID is
  // left.
  ExpectWalks({
      {"cut off inside a short name", head + "<A><ID>2</ID><SHORT_NAME>CN", {"2 CNH"}, Lines("2", "CN")},
      {"a mismatched end tag ends the tree",
       head + "<A><ID>2</ID><SHORT_NAME>C</SHORT_NAME></B><A><ID>11</ID>"
              "<SHORT_NAME>P</SHORT_NAME></A></ALGORITHMS></BRUNDELQUAXITE>",
       {"2 CNH"},
       Lines("2", "C")},
      {"a zero byte ends the text",
       head + "<A><ID>2</ID><SHORT_NAME>C</SHORT_NAME></A>" + std::string(1, '\0') +
           "<A><ID>11</ID><SHORT_NAME>P</SHORT_NAME></A>",
       {"2 CNH"},
       Lines("2", "C")},
      {"only markup noise", "<<<>>></></ <!-- <? <![CDATA[", {}, ""},
      {"an end tag first", "</BRUNDELQUAXITE>" + WithEntries(""), {}, ""},
      {"unterminated attribute", head + "<A x=\"><ID>2</ID><SHORT_NAME>C</SHORT_NAME></A>", {}, ""},
  });
}

TEST(ConfigSchemaTest, EveryPrefixOfTheExampleCreatesOnlyWholeObjectsInFileOrder) {
  // Has one entry for each of the five classes, so that the cuts fall inside every kind of entry.
  const std::string full = WithEntries(
      "<A><ID>1</ID><SHORT_NAME>F</SHORT_NAME><ISOCODE_NAME>Iso</ISOCODE_NAME></A>"
      "<A><ID>2</ID><SHORT_NAME>C</SHORT_NAME></A>"
      "<A><ID>10</ID><SHORT_NAME>R</SHORT_NAME>" +
      std::string(kRenaultNames) +
      "</A>"
      "<A><ID>11</ID><SHORT_NAME>P</SHORT_NAME></A>"
      "<A><ID>20</ID><SHORT_NAME>M</SHORT_NAME>" +
      std::string(kMercedesNames) + "</A>");
  const std::vector<int32_t> order = {1, 2, 10, 11, 20};
  size_t previous = 0;
  // Starts with the empty text and, through <=, ends with the full one. A cut inside "<ID>10"
  // leaves the ID 1, but then no SHORT_NAME follows it, so no Fiat object can come from a
  // shortened ID.
  for (size_t length = 0; length <= full.size(); ++length) {
    SCOPED_TRACE(full.substr(0, length));
    std::string text = full.substr(0, length);
    pugi::xml_document document;
    bqx::ParseConfiguration(text, document);
    bqx::SAlgoObjects algos;
    TraceRecorder trace;
    bqx::WalkConfiguration(document, algos);
    // Stops the test before order[i] in the loop below could reach past the end of the list.
    ASSERT_LE(algos.size(), order.size());
    for (size_t i = 0; i < algos.size(); ++i) EXPECT_EQ(algos[i]->GetAlgoId(), order[i]);
    EXPECT_GE(algos.size(), previous);  // a longer text never loses an object
    previous = algos.size();
  }
  // The last round parsed the whole text, so previous now has to be 5. Without this check a walk
  // that created nothing at all would pass.
  EXPECT_EQ(previous, order.size());
}

// Records what the walk tells an observer.
class RecordingObserver : public IConfigurationObserver {
 public:
  void OnDocument(pugi::xml_node document) override { documentSeen = bool(document); }
  // A node that was not found is empty, and pugixml gives it an empty name, so its place between
  // the slashes stays blank: a root without SHORT_NAME is recorded as "BRUNDELQUAXITE//".
  void OnStructure(pugi::xml_node root, pugi::xml_node shortName, pugi::xml_node algorithms) override {
    structure = std::string(root.name()) + "/" + shortName.name() + "/" + algorithms.name();
  }
  // Keeps a copy of the report, but its entry and algo still refer to the document and to the
  // created object. They may be used only while both exist, which is why the test declares the
  // document and the list itself.
  void OnEntry(const SEntryReport& report) override { reports.push_back(report); }

  bool documentSeen = false;
  std::string structure;
  std::vector<SEntryReport> reports;
};

TEST(ConfigSchemaTest, ObserverHearsEveryEntryOutcomeAndChangesNothing) {
  // Each entry ends at a different stage: no ID, no SHORT_NAME, an ID without a class, two missing
  // parameter names, and a created object. The blank in " 20" lets the text and the converted
  // number be told apart.
  const std::string xml = WithEntries(
      "<A><SHORT_NAME>no id</SHORT_NAME></A>"
      "<A><ID>2</ID></A>"
      "<A><ID>7</ID><SHORT_NAME>U</SHORT_NAME><DESCRIPTION>d</DESCRIPTION></A>"
      "<A><ID>10</ID><SHORT_NAME>R</SHORT_NAME><SOFTVERSION1_NAME>S1</SOFTVERSION1_NAME></A>"
      "<A><ID> 20</ID><SHORT_NAME>M</SHORT_NAME>" +
      std::string(kMercedesNames) + "</A>");
  // The same text walked without an observer is the reference for the trace and the object below.
  const Walked plain = Walk(xml);

  RecordingObserver observer;
  std::string text = xml;
  pugi::xml_document document;
  bqx::ParseConfiguration(text, document);
  bqx::SAlgoObjects algos;
  TraceRecorder trace;
  bqx::WalkConfiguration(document, algos, &observer);

  EXPECT_EQ(trace.Messages(), plain.messages);
  ASSERT_EQ(algos.size(), 1u);
  EXPECT_EQ(Describe(*algos[0]), plain.objects.at(0));

  EXPECT_TRUE(observer.documentSeen);
  EXPECT_EQ(observer.structure, "BRUNDELQUAXITE/SHORT_NAME/ALGORITHMS");
  // Skipped entries are reported too, five reports for a single object. The loop below indexes the
  // reports, so a wrong number has to stop the test here.
  ASSERT_EQ(observer.reports.size(), 5u);
  const std::vector<EEntryOutcome> outcomes = {EEntryOutcome::kNoId, EEntryOutcome::kNoShortName,
                                               EEntryOutcome::kUnknownId, EEntryOutcome::kMissingParameter,
                                               EEntryOutcome::kCreated};
  for (size_t i = 0; i < outcomes.size(); ++i) {
    SCOPED_TRACE(i);
    // The index counts all entries in file order, whether or not they gave an object, so the
    // created one has 4 and not 0.
    EXPECT_EQ(observer.reports[i].index, i);
    EXPECT_EQ(observer.reports[i].outcome, outcomes[i]);
    EXPECT_STREQ(observer.reports[i].entry.name(), "A");
  }
  // For an ID without a class the report still carries the converted number and the description,
  // as both were read before the class was looked up.
  EXPECT_EQ(observer.reports[2].algoId, 7);
  EXPECT_EQ(observer.reports[2].description, "d");
  EXPECT_TRUE(observer.reports[2].hasDescription);
  // All the missing names are listed, not just the first, in the order of the parameters: this
  // entry has SOFTVERSION1_NAME alone.
  EXPECT_EQ(observer.reports[3].missingElements, (std::vector<std::string>{"DIAGVERSION_NAME", "SOFTVERSION2_NAME"}));
  EXPECT_EQ(observer.reports[4].idText, " 20");
  EXPECT_EQ(observer.reports[4].algoId, 20);
  EXPECT_FALSE(observer.reports[4].hasDescription);
  // Holds the values read, in the order of the parameters and not the element names.
  EXPECT_EQ(observer.reports[4].parameterTexts, (std::vector<std::string>{"DG", "MB"}));
  // The report points to the very object the list owns, not to a copy.
  EXPECT_EQ(observer.reports[4].algo, algos[0].get());
}

TEST(ConfigSchemaTest, ObserverHearsWhereAWalkStopsEarly) {
  struct Case {
    const char* what;
    std::string xml;
    std::string structure;
  };
  // The structure is reported even when the walk stops early: with no root it is "//", whereas an
  // observer that heard nothing would still hold an empty string. In the second case ALGORITHMS is
  // present but reported as empty, because the search ends at the missing SHORT_NAME. In the third
  // an empty SHORT_NAME element is enough to count as found.
  const std::vector<Case> cases = {
      {"no root", "<OTHER/>", "//"},
      {"no SHORT_NAME", "<BRUNDELQUAXITE><ALGORITHMS/></BRUNDELQUAXITE>", "BRUNDELQUAXITE//"},
      {"no ALGORITHMS", "<BRUNDELQUAXITE><SHORT_NAME/></BRUNDELQUAXITE>", "BRUNDELQUAXITE/SHORT_NAME/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new observer for each case, so that neither a structure nor a report is left over from the
    // one before.
    RecordingObserver observer;
    std::string text = c.xml;
    pugi::xml_document document;
    bqx::ParseConfiguration(text, document);
    bqx::SAlgoObjects algos;
    bqx::WalkConfiguration(document, algos, &observer);
    EXPECT_EQ(observer.structure, c.structure);
    EXPECT_TRUE(observer.reports.empty());
  }
}

}  // namespace
