/*
 * Checks how a record of "|"-separated fields is cut and then parsed into the algorithm's
 * identification parameters and candidates, and which trace messages the parse leaves. The scanner
 * is tested alone through Scan; the other tests call BuildEcuDatas on a CTestAlgo, and most
 * flatten its two lists with Describe, so that one string comparison covers ids, names, values and
 * order. The recorder is never passed to the algorithm, so these tests create it before the parse
 * whose messages it is to hold. A false result does not imply empty lists: identification
 * parameters already read stay visible.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/field_scanner.h"
#include "support/test_algo.h"
#include "support/trace_recorder.h"

using bqx::CAlgo;
using bqx::SEcuVariant;
using bqx::SParam;

namespace {

// The views point into the local copy, so they are turned into strings before it goes out of
// scope.
std::vector<std::string> Scan(const std::string& record) {
  std::string copy = record;  // std::string keeps the zero byte after the text
  std::vector<std::string_view> views;
  bqx::ScanFields(copy.data(), copy.size(), views);
  return std::vector<std::string>(views.begin(), views.end());
}

// After each pair the scan restarts at the sum of the lengths so far plus two per pair. For
// "ab\|cde\|f" that is 2 + 3 + 2 = 7, where "f" starts. For "\|a\|b\|c" it is 1 + 1 + 2 = 4, the
// "\|" after "b" that was already overwritten by a zero byte, so "c" is never reached.
TEST(FieldScannerTest, CutsTwoFieldsThenRestartsWhereTheirLengthsLead) {
  struct Case {
    std::string record;
    std::vector<std::string> fields;
  };
  const Case cases[] = {
      {"a", {"a"}},
      {"a|b", {"a", "b"}},
      {"a|b|c", {"a", "b", "c"}},
      {"a|b|c|", {"a", "b", "c"}},
      {"a|b|c|d|", {"a", "b", "c", "d"}},
      {"|", {}},
      {"|||", {}},
      {"ab|cde|f", {"ab", "cde", "f"}},
      // A leading "|" or an empty field shifts the restart offset onto a
      // cut byte, which ends the scan after the first pair.
      {"|a|b|c", {"a", "b"}},
      {"a||b|c|d", {"a", "b"}},
      {"a|b||c|d", {"a", "b", "c", "d"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("record \"" + c.record + "\"");
    EXPECT_EQ(Scan(c.record), c.fields);
  }
}

// Names and values are resolved through the algorithm's View, so the text shows what the lists
// refer to at the time of the call. A candidate whose match count is not zero gets "!count", which
// no expected text contains: every comparison thus also checks that parsing leaves the counts at
// zero.
std::string Describe(const CAlgo& algo) {
  std::string text;
  auto param = [&algo](const SParam& p) {
    return "(" + std::string(algo.View(p.name)) + "," + std::string(algo.View(p.value)) + ")";
  };
  for (const SParam& p : algo.GetIdentParams().params) text += param(p);
  text += " /";
  for (const SEcuVariant& v : algo.GetEcuVariants().variants) {
    text += " " + std::to_string(v.id) + ":" + std::string(algo.View(v.name)) + "[";
    for (const SParam& p : algo.GetEcuVariants().variants.Params(v)) text += param(p);
    text += "]";
    if (algo.MatchCount(v) != 0) text += "!count";
  }
  return text;
}

struct ParseCase {
  std::string record;
  bool result;
  std::string parsed;  // identification parameters " /" candidates
};

TEST(BuildEcuDatasTest, ParsesCountsPairsAndCandidateGroups) {
  // The candidates' count is skipped, not obeyed: in "2\|A\|1\|B\|2\|0\|7\|E\|1\|A\|1" it is 0,
  // yet candidate 7 is read, since groups run to the end of the fields. A count without leading
  // digits reads as 0, and a candidate's negative parameter count is taken as 0, but a negative
  // identification count rejects the record.
  const ParseCase cases[] = {
      {"2|DIAG|21|SW|A1|2|7|ECU_A|2|DIAG|21|SW|A1|9|ECU_B|1|DIAG|22", true,
       "(DIAG,21)(SW,A1) / 7:ECU_A[(DIAG,21)(SW,A1)] 9:ECU_B[(DIAG,22)]"},
      {"2|DIAG|21|SW|A1|2|7|ECU_A|2|DIAG|21|SW|A1|9|ECU_B|1|DIAG|22|", true,
       "(DIAG,21)(SW,A1) / 7:ECU_A[(DIAG,21)(SW,A1)] 9:ECU_B[(DIAG,22)]"},
      {"1|P|V", false, "(P,V) /"},
      {"1|P|V|0", false, "(P,V) /"},
      {"1|P|V|1|5|X|0", true, "(P,V) / 5:X[]"},
      {"x|1|5|X|0", true, " / 5:X[]"},
      {"0|0|5|X|-3|6|Y|0", true, " / 5:X[] 6:Y[]"},
      {"2|A|1|B|2|0|7|E|1|A|1", true, "(A,1)(B,2) / 7:E[(A,1)]"},
      {"-1|P|V|0|5|X|0", false, " /"},
      {" 3abc|a|1|b|2|c|3|1|4|D|0", true, "(a,1)(b,2)(c,3) / 4:D[]"},
      {"|a|b|c", false, " /"},
      {"|||", false, " /"},
      {"3|P|V", false, " /"},
      // Duplicate names are kept, in record order.
      {"2|A|1|A|2|1|5|X|0", true, "(A,1)(A,2) / 5:X[]"},
      // Groups cut short by the end of the fields are dropped; the complete
      // groups before them are kept.
      {"0|1|5|X|0|6", true, " / 5:X[]"},
      {"0|1|5|X|0|6|Y", true, " / 5:X[]"},
      {"0|1|5|X|0|6|Y|2|A|1", true, " / 5:X[]"},
      {"0|1|5|X|0|6|Y|1|A", true, " / 5:X[]"},
      {"0|1|6|Y|1|A", false, " /"},
      {"0|1|6", false, " /"},
      // Huge counts never read past the fields.
      {"2147483647|A|1", false, " /"},
      {"0|1|5|X|2147483647|A|1", false, " /"},
      {"0|1|5|X|-2147483648", true, " / 5:X[]"},
      {"0|1|-2147483648|MIN|0|2147483647|MAX|0", true, " / -2147483648:MIN[] 2147483647:MAX[]"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE("record \"" + c.record + "\"");
    TraceRecorder trace;
    CTestAlgo algo(1);
    EXPECT_EQ(algo.BuildEcuDatas(c.record.data(), static_cast<int32_t>(c.record.size())), c.result);
    EXPECT_EQ(Describe(algo), c.parsed);
    // A failed parse must stay silent even when it has kept identification parameters, as
    // "1\|P\|V" does.
    if (!c.result) {
      EXPECT_TRUE(trace.Messages().empty());
    }
  }
}

// The sixteen are five for the identification block, two for the candidates' heading and count,
// five for ECU_A and four for ECU_B; each parameter list closes with a blank line.
TEST(BuildEcuDatasTest, DumpsTheExampleRecordInSixteenMessages) {
  const std::string record = "2|DIAG|21|SW|A1|2|7|ECU_A|2|DIAG|21|SW|A1|9|ECU_B|1|DIAG|22";
  ASSERT_EQ(record.size(), 59u);
  TraceRecorder trace;
  CTestAlgo algo(1);
  ASSERT_TRUE(algo.BuildEcuDatas(record.data(), static_cast<int32_t>(record.size())));
  const std::vector<std::string> expected = {
      "Identification Parameters : \n",
      "Parameters Number : 2 \n",
      "Param 1  Name DIAG Value 21 \n",
      "Param 2  Name SW Value A1 \n",
      "\n",
      "EcuVariants : \n",
      "EcuVariants Number : 2 \n",
      "Id 7  Name ECU_A \n",
      "Parameters Number : 2 \n",
      "Param 1  Name DIAG Value 21 \n",
      "Param 2  Name SW Value A1 \n",
      "\n",
      "Id 9  Name ECU_B \n",
      "Parameters Number : 1 \n",
      "Param 1  Name DIAG Value 22 \n",
      "\n",
  };
  EXPECT_EQ(trace.Messages(), expected);
}

TEST(BuildEcuDatasTest, EmptyListsDumpTheirZeroCountThenTheBlankLine) {
  TraceRecorder trace;
  CTestAlgo algo(1);
  const std::string record = "0|1|5|X|0";
  ASSERT_TRUE(algo.BuildEcuDatas(record.data(), static_cast<int32_t>(record.size())));
  const std::vector<std::string> expected = {
      "Identification Parameters : \n",
      "Parameters Number : 0 \n",
      "\n",
      "EcuVariants : \n",
      "EcuVariants Number : 1 \n",
      "Id 5  Name X \n",
      "Parameters Number : 0 \n",
      "\n",
  };
  EXPECT_EQ(trace.Messages(), expected);
}

// Text from the record may hold "%" sequences, a line break or 100000 bytes, and must reach the
// trace unchanged, within a single message.
TEST(BuildEcuDatasTest, DumpLinesAreWrittenWholeAndNeverAsFormats) {
  TraceRecorder trace;
  CTestAlgo algo(1);
  const std::string longValue(100000, 'v');
  const std::string record = "1|%s%n|" + longValue + "|1|5|%d\n|0";
  ASSERT_TRUE(algo.BuildEcuDatas(record.data(), static_cast<int32_t>(record.size())));
  // Stops the test here if messages are lacking, as index 6 is read below.
  ASSERT_GE(trace.Messages().size(), 7u);
  EXPECT_EQ(trace.Messages()[2], "Param 1  Name %s%n Value " + longValue + " \n");
  EXPECT_EQ(trace.Messages()[6], "Id 5  Name %d\n \n");
}

TEST(BuildEcuDatasTest, EachCallReplacesBothLists) {
  TraceRecorder trace;
  CTestAlgo algo(1);
  EXPECT_EQ(Describe(algo), " /");
  const std::string first = "1|P|V|1|5|X|1|P|V";
  ASSERT_TRUE(algo.BuildEcuDatas(first.data(), static_cast<int32_t>(first.size())));
  const std::string second = "1|Q|W";
  // This parse fails for want of a candidate, yet it has already replaced the parameters and
  // dropped candidate 5 of the first record.
  EXPECT_FALSE(algo.BuildEcuDatas(second.data(), static_cast<int32_t>(second.size())));
  EXPECT_EQ(Describe(algo), "(Q,W) /");
  const std::string third = "-1";
  EXPECT_FALSE(algo.BuildEcuDatas(third.data(), static_cast<int32_t>(third.size())));
  EXPECT_EQ(Describe(algo), " /");
}

TEST(BuildEcuDatasTest, ReadsExactlyLenBytes) {
  TraceRecorder trace;
  CTestAlgo algo(1);
  // No zero byte after the record: the buffer ends where the record does.
  const std::string text = "0|1|5|X|0";
  std::vector<char> exact(text.begin(), text.end());
  ASSERT_TRUE(algo.BuildEcuDatas(exact.data(), static_cast<int32_t>(exact.size())));
  EXPECT_EQ(Describe(algo), " / 5:X[]");
  // A len shorter than the text cuts the record there.
  EXPECT_FALSE(algo.BuildEcuDatas(exact.data(), 7));
  EXPECT_EQ(Describe(algo), " /");
  // A zero byte inside the record ends the fields.
  const std::string zero("0|1|5|X|0\0|6|Y|0", 16);
  // The size passed is 16, so candidate 6 lies within len and only the zero byte keeps it out.
  ASSERT_TRUE(algo.BuildEcuDatas(zero.data(), static_cast<int32_t>(zero.size())));
  EXPECT_EQ(Describe(algo), " / 5:X[]");
}

// A candidate taken by value is independent of the list: changing its name, first parameter and id
// must not show through the algorithm.
TEST(BuildEcuDatasTest, CopiesOfCandidatesChangeNothingInTheLists) {
  TraceRecorder trace;
  CTestAlgo algo(1);
  const std::string record = "0|1|5|X|1|A|1";
  ASSERT_TRUE(algo.BuildEcuDatas(record.data(), static_cast<int32_t>(record.size())));
  SEcuVariant copy = algo.GetEcuVariants().variants[0];
  copy.name = algo.GetEcuVariants().variants.Params(0)[0].value;
  copy.firstParam = 1;
  copy.id = 4;
  EXPECT_NE(algo.GetEcuVariants().variants[0].name, copy.name);
  EXPECT_EQ(Describe(algo), " / 5:X[(A,1)]");
}

TEST(BuildEcuDatasTest, TextsLieInThePrivateCopyNotInTheHostsBuffer) {
  TraceRecorder trace;
  CTestAlgo algo(1);
  std::string record = "1|I|9|1|5|X|1|A|1";
  ASSERT_TRUE(algo.BuildEcuDatas(record.data(), static_cast<int32_t>(record.size())));
  // Overwrites the text at its old length, so a view still pointing into the caller's buffer would
  // show "#".
  record.assign(record.size(), '#');
  EXPECT_EQ(Describe(algo), "(I,9) / 5:X[(A,1)]");
}

}  // namespace
