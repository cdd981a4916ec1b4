#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "algorithms/cnh_algo.h"
#include "algorithms/fiat_algo.h"
#include "algorithms/mercedes_algo.h"
#include "algorithms/psa_algo.h"
#include "algorithms/renault_algo.h"
#include "support/recognition.h"

using bqx::CCNHAlgo;
using bqx::CFiatAlgo;
using bqx::CMercedesAlgo;
using bqx::CPsaAlgo;
using bqx::CRenaultAlgo;
using bqx::SFiatParameters;
using bqx::SHostRecord;
using bqx::SMercedesParameters;
using bqx::SRenaultParameters;

namespace {

// How each maker class is built for the tests. All of them look up "DIAG"
// where they look anything up, so one record serves all five.
template <typename T>
struct Maker;

template <>
struct Maker<CFiatAlgo> {
  static constexpr int32_t kId = 1;
  static constexpr bool kAnswers = true;
  static std::unique_ptr<CFiatAlgo> Make() { return std::make_unique<CFiatAlgo>(kId, SFiatParameters{"DIAG"}); }
};

template <>
struct Maker<CCNHAlgo> {
  static constexpr int32_t kId = 2;
  // False switches the shared tests to their other branch: no answer even for kMatching, and a
  // trace that ends with the dump.
  static constexpr bool kAnswers = false;
  static std::unique_ptr<CCNHAlgo> Make() { return std::make_unique<CCNHAlgo>(kId); }
};

template <>
struct Maker<CRenaultAlgo> {
  static constexpr int32_t kId = 10;
  static constexpr bool kAnswers = true;
  static std::unique_ptr<CRenaultAlgo> Make() {
    // SW1 and SW2 appear in none of the shared records, so a candidate there can agree on DIAG
    // alone, which is enough to be chosen when nothing else reaches the same count.
    return std::make_unique<CRenaultAlgo>(kId, SRenaultParameters{"DIAG", "SW1", "SW2"});
  }
};

template <>
struct Maker<CPsaAlgo> {
  static constexpr int32_t kId = 11;
  static constexpr bool kAnswers = true;
  static std::unique_ptr<CPsaAlgo> Make() { return std::make_unique<CPsaAlgo>(kId); }
};

template <>
struct Maker<CMercedesAlgo> {
  static constexpr int32_t kId = 20;
  static constexpr bool kAnswers = true;
  static std::unique_ptr<CMercedesAlgo> Make() {
    // Neither configured name decides anything in the shared records: the Mercedes table below
    // shows that this class looks for fixed names in the candidates, and DIAG happens to be one of
    // them.
    return std::make_unique<CMercedesAlgo>(kId, SMercedesParameters{"DIAG", "MB"});
  }
};

// Every maker chooses ECU_A here: the only candidate expecting the one
// delivered parameter with its value.
const char kMatching[] = "1|DIAG|21|2|7|ECU_A|1|DIAG|21|9|ECU_B|1|DIAG|22";
// A record is the number of identification parameters, their name and value pairs, the number of
// candidates, and for each of these its id, name, number of expected parameters and their pairs.
// Here DIAG is delivered as 21 while the candidates expect 20 and 22, so the record parses in full
// and still nobody agrees.
const char kNoneMatching[] = "1|DIAG|21|2|7|ECU_A|1|DIAG|20|9|ECU_B|1|DIAG|22";

// The trace of a parsed kMatching, one element per trace line. An empty line closes each parameter
// list, so the dump itself ends in "\n", which is what the tests look for as the last line of a
// maker that adds nothing to it.
const std::vector<std::string> kMatchingDump = {
    "Identification Parameters : \n",
    "Parameters Number : 1 \n",
    "Param 1  Name DIAG Value 21 \n",
    "\n",
    "EcuVariants : \n",
    "EcuVariants Number : 2 \n",
    "Id 7  Name ECU_A \n",
    "Parameters Number : 1 \n",
    "Param 1  Name DIAG Value 21 \n",
    "\n",
    "Id 9  Name ECU_B \n",
    "Parameters Number : 1 \n",
    "Param 1  Name DIAG Value 22 \n",
    "\n",
};

// What an answering maker writes after the dump. The first line alone also follows the dump when
// the record parsed but no candidate was chosen.
const std::vector<std::string> kFoundTail = {
    "CAlgo::BuildEcuDatas OK \n",
    "Ecu Variant has been found \n",
    "EcuVariant : \n",
    "Id 7 Name ECU_A \n",
};

// The first list is taken by value and extended, so the shared constants passed in stay as they
// are for the next test.
std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The behaviour every algorithm shares, run once per maker class.
template <typename T>
class AlgorithmContractTest : public RecognitionTest {
 protected:
  // The base set-up has to be called by hand because this override replaces it. A new object is
  // added for each test, so nothing a test leaves in its algorithm reaches the next one.
  void SetUp() override {
    RecognitionTest::SetUp();
    algo = Add(Maker<T>::Make());
  }
  // Hides the base class's Run, hence the qualified call inside. The default of 64 bytes leaves
  // ample room for the 7 bytes of "7|ECU_A"; tests about the buffer size pass their own.
  SOutcome Run(const std::string& record, int32_t outSize = 64) {
    return RecognitionTest::Run(Maker<T>::kId, record, outSize);
  }
  // A plain pointer to the object added in SetUp, kept so that the storage tests can look at
  // Parsed() after a call.
  T* algo = nullptr;
};

using AllMakers = ::testing::Types<CFiatAlgo, CCNHAlgo, CRenaultAlgo, CPsaAlgo, CMercedesAlgo>;
// Each TYPED_TEST below is instantiated once per class in the list, with TypeParam as that class.
// The fixture is then a dependent base, which is why its members are reached through this->.
TYPED_TEST_SUITE(AlgorithmContractTest, AllMakers);

// The records break off at successive stages of the parse. "3|A|1|B|2", for instance, announces
// three parameters, which need six fields, and brings four.
TYPED_TEST(AlgorithmContractTest, UnparsableRecordGivesFalseAndExactlyOneFailureLine) {
  const char* const records[] = {
      "|||",             // no field at all
      "-1|P|V|0|5|X|0",  // negative number of identification parameters
      "3|A|1|B|2",       // fewer fields than the parameters announce
      "1|P|V",           // parameters but no candidate
      "1|P|V|0",         // a candidate count but no group
      "0|1|5|X",         // a group cut short
      "0|1|5|X|2|A|1",   // a group with fewer parameters than announced
  };
  for (const char* record : records) {
    SCOPED_TRACE(record);
    const SOutcome outcome = this->Run(record);
    EXPECT_FALSE(outcome.result);
    // Comparing the whole trace, not just its last line, shows that no part of the dump is written
    // for a record that fails halfway, even when its identification parameters were complete.
    EXPECT_EQ(outcome.trace, std::vector<std::string>{"CAlgo::BuildEcuDatas NOK \n"});
    // Still holding the fill byte at all 64 places means that the buffer was not even cleared on
    // this path.
    EXPECT_EQ(outcome.out, std::string(64, kUntouched));
    EXPECT_EQ(outcome.outLen, 64);
  }
}

TYPED_TEST(AlgorithmContractTest, NoAnswerLeavesBufferAndSizeUntouched) {
  const SOutcome outcome = this->Run(kNoneMatching);
  this->ExpectAnswer(outcome, nullptr);
  ASSERT_FALSE(outcome.trace.empty());
  // CNH writes nothing after the dump; the others close it with the OK line.
  EXPECT_EQ(outcome.trace.back(), Maker<TypeParam>::kAnswers ? "CAlgo::BuildEcuDatas OK \n" : "\n");
}

TYPED_TEST(AlgorithmContractTest, AnswerAndFullTrace) {
  // Twelve bytes for an answer of seven leave five over, so the test also sees what becomes of the
  // rest of the buffer.
  const SOutcome outcome = this->Run(kMatching, 12);
  if (!Maker<TypeParam>::kAnswers) {
    this->ExpectAnswer(outcome, nullptr, 12);
    EXPECT_EQ(outcome.trace, kMatchingDump);
    return;
  }
  EXPECT_TRUE(outcome.result);
  // The length is given explicitly because a string built from the literal alone would stop at the
  // first zero byte. The 7 answer bytes and 5 zeros make up the 12.
  EXPECT_EQ(outcome.out, std::string("7|ECU_A\0\0\0\0\0", 12));
  EXPECT_EQ(outcome.outLen, 7);
  EXPECT_EQ(outcome.trace, Joined(kMatchingDump, kFoundTail));
}

// The size passed in is the room for the text alone: 7 bytes are enough for "7|ECU_A", with no
// extra byte asked for a terminating zero.
TYPED_TEST(AlgorithmContractTest, BufferOutcomes) {
  // The answer "7|ECU_A" is 7 bytes long.
  struct Case {
    const char* what;
    int32_t outSize;
    bool fits;
  };
  const Case cases[] = {
      {"exactly fitting", 7, true},
      {"one byte short", 6, false},
      {"a single byte", 1, false},
      {"ten bytes larger", 17, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SOutcome outcome = this->Run(kMatching, c.outSize);
    if (!Maker<TypeParam>::kAnswers) {
      this->ExpectAnswer(outcome, nullptr, c.outSize);
      continue;
    }
    EXPECT_EQ(outcome.result, c.fits);
    // The length comes back as 7 in both outcomes. After a false it is the size the answer needs,
    // here larger than the 6 or 1 passed in, which sets this false apart from the one for no
    // answer, where the size stays as given.
    EXPECT_EQ(outcome.outLen, 7);
    if (c.fits) {
      std::string expected = "7|ECU_A";
      expected.resize(static_cast<size_t>(c.outSize), '\0');
      EXPECT_EQ(outcome.out, expected);
    } else {
      // An answer that does not fit is not cut short: not one byte of the buffer changes.
      EXPECT_EQ(outcome.out, std::string(static_cast<size_t>(c.outSize), kUntouched));
    }
    // The found line and the candidate are traced before the size is tested.
    EXPECT_EQ(outcome.trace, Joined(kMatchingDump, kFoundTail));
  }
}

TYPED_TEST(AlgorithmContractTest, NothingCarriesOverFromTheLastCall) {
  // Counts left from the first call would lift ECU_A above the only level
  // the record has; a kept candidate list would answer the failing parse.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    this->ExpectAnswer(this->Run(kMatching), Maker<TypeParam>::kAnswers ? "7|ECU_A" : nullptr);
  }
  // This record ends where the number of candidates should stand, so the parse fails after reading
  // an identification parameter. The calls before it succeeded, which is what gives the object
  // something it could wrongly reuse.
  const SOutcome failed = this->Run("1|DIAG|21");
  EXPECT_FALSE(failed.result);
  EXPECT_EQ(failed.trace, std::vector<std::string>{"CAlgo::BuildEcuDatas NOK \n"});
}

TYPED_TEST(AlgorithmContractTest, LargeRecordsGiveTheDefinedAnswer) {
  // Thousands of candidates that do not agree, one that expects a hundred
  // thousand parameters the ECU never delivered, and the winner last.
  std::vector<SCandidate> candidates(5000, SCandidate{9, "ECU_B", {{"DIAG", "20"}}});
  // HUGE expects the names P0 to P99999, none of which is delivered, so it can never be chosen
  // although it is by far the most specific candidate.
  SCandidate huge{8, "HUGE", {}};
  for (int i = 0; i < 100000; ++i) huge.expected.push_back({"P" + std::to_string(i), "v"});
  candidates.push_back(huge);
  // With the winner in last place, a scan that gave up early, or counts kept for too few
  // candidates, would show as a missing answer.
  candidates.push_back({7, "ECU_A", {{"DIAG", "21"}}});
  const SOutcome outcome = this->Run(HostRecord({{"DIAG", "21"}}, candidates));
  this->ExpectAnswer(outcome, Maker<TypeParam>::kAnswers ? "7|ECU_A" : nullptr);
}

TYPED_TEST(AlgorithmContractTest, KeepsAtMostItsBoundAndReusesWhatItKeeps) {
  // A record of several megabytes: after the call the object keeps no more
  // than its bound, whatever the lists needed.
  std::vector<SCandidate> candidates(20000, SCandidate{9, "ECU_B", {{"DIAG", "20"}, {"P", "v"}}});
  SCandidate huge{8, "HUGE", {}};
  for (int i = 0; i < 300000; ++i) huge.expected.push_back({"P" + std::to_string(i), "v"});
  candidates.push_back(huge);
  candidates.push_back({7, "ECU_A", {{"DIAG", "21"}}});
  std::vector<STextParam> ident = {{"DIAG", "21"}};
  // Makes the list of identification parameters large as well, 100001 entries, so that both lists
  // have to give storage back.
  for (int i = 0; i < 100000; ++i) ident.push_back({"I" + std::to_string(i), "w"});
  // The answer is deliberately not compared, since the makers' rules part here: the Mercedes
  // table, for one, expects no answer once three identification parameters are delivered. Only the
  // storage left afterwards matters.
  this->Run(HostRecord(ident, candidates));
  EXPECT_LE(this->algo->Parsed().StorageBytes(), SHostRecord::kKeptBytes);
  // A small record seen once is read again into the same storage.
  this->ExpectAnswer(this->Run(kMatching), Maker<TypeParam>::kAnswers ? "7|ECU_A" : nullptr);
  // A reference to the object's own record, so it shows the new state after the next call. The
  // addresses and the size have to be copied out before that call, or the comparisons below would
  // compare a value with itself.
  const SHostRecord& parsed = this->algo->Parsed();
  const void* const variants = parsed.ecuVariants.variants.data();
  const void* const ident0 = parsed.identParams.params.data();
  const void* const expected = parsed.expected.get();
  const size_t kept = parsed.StorageBytes();
  this->ExpectAnswer(this->Run(kMatching), Maker<TypeParam>::kAnswers ? "7|ECU_A" : nullptr);
  EXPECT_EQ(parsed.ecuVariants.variants.data(), variants);
  EXPECT_EQ(parsed.identParams.params.data(), ident0);
  EXPECT_EQ(parsed.expected.get(), expected);
  EXPECT_EQ(parsed.StorageBytes(), kept);
}

// The check is on growth between two sizes, so fixed costs cancel out. Going from 20000 to 40000
// bare candidates adds 20000 * 6 = 120000 record bytes (20001 and 40001 have equally many digits),
// which allows at most 240000 more bytes of storage, or 12 per candidate.
TYPED_TEST(AlgorithmContractTest, BareCandidatesCostAtMostTwiceTheirRecordBytes) {
  // Candidates of one-letter fields that expect nothing ("1|v|0", six bytes
  // each: the record's most candidates per byte), the winner last. Each call
  // keeps everything it used (the records are below the object's bound), in
  // storage sized for the record: a candidate more adds at most two bytes
  // per record byte to it, and the candidate list lies in the block of
  // expected parameters, not beside it.
  auto bare = [](int count) {
    std::string record = "1|DIAG|21|" + std::to_string(count + 1);
    // For PSA these candidates do qualify, as defaults that expect nothing; ECU_A still wins there
    // because it is the more specific one.
    for (int i = 0; i < count; ++i) record += "|1|v|0";
    return record + "|7|ECU_A|1|DIAG|21";
  };
  const SHostRecord& parsed = this->algo->Parsed();
  size_t bytes[2];
  size_t storage[2];
  const int counts[2] = {20000, 40000};
  for (int k = 0; k < 2; ++k) {
    const std::string record = bare(counts[k]);
    this->ExpectAnswer(this->Run(record), Maker<TypeParam>::kAnswers ? "7|ECU_A" : nullptr);
    ASSERT_EQ(parsed.ecuVariants.variants.size(), static_cast<size_t>(counts[k] + 1));
    bytes[k] = record.size();
    storage[k] = parsed.StorageBytes();
    // Viewed as bytes, the list can be compared with the block's bounds: its first entry must not
    // lie before the block and the end of its last entry, the winner included, not beyond it.
    const auto* const entries = reinterpret_cast<const unsigned char*>(parsed.ecuVariants.variants.data());
    EXPECT_GE(entries, parsed.expected.get());
    EXPECT_LE(entries + (counts[k] + 1) * sizeof(bqx::SEcuVariant), parsed.expected.get() + parsed.expectedBytes);
  }
  EXPECT_LE(storage[1] - storage[0], 2 * (bytes[1] - bytes[0]));
}

TYPED_TEST(AlgorithmContractTest, AnAnswerBufferThatIsTheRecordGetsTheWholeAnswer) {
  // The lists point into the host's record; a host that hands the same
  // bytes in as its answer buffer still gets the chosen name, which the
  // clearing of the buffer must not wipe out first.
  std::string buffer = kMatching;
  // kMatching is 47 bytes long. The zeros that fill the buffer up to 64 are room for the answer,
  // not part of the record, so the call below passes the length of kMatching and not that of the
  // buffer.
  buffer.resize(64, '\0');
  int32_t outLen = 64;
  // Called directly because Run takes only a record and a size and so cannot be told to use the
  // same bytes for both. The winner's name begins at byte 14 of the record, well inside the area
  // the answer and its zeros overwrite.
  const bool found = FindEcuVariant(Maker<TypeParam>::kId, buffer.data(), static_cast<int32_t>(std::strlen(kMatching)),
                                    &buffer[0], &outLen);
  EXPECT_EQ(found, Maker<TypeParam>::kAnswers);
  if (Maker<TypeParam>::kAnswers) {
    EXPECT_EQ(outLen, 7);
    // 7 bytes of answer and 57 zeros fill the 64, so no remainder of the record may show behind
    // the answer.
    EXPECT_EQ(buffer, std::string("7|ECU_A") + std::string(57, '\0'));
  }
}

// One maker's table: the identification parameters, the candidates and the
// answer expected, or null for none.
struct MakerCase {
  // Put into the failure message by SCOPED_TRACE, as the only thing that tells which row failed.
  const char* what;
  std::vector<STextParam> ident;
  std::vector<SCandidate> candidates;
  // Id, bar and name as they stand in the buffer, for example "2|B".
  const char* answer;
};

// One algorithm object serves a whole table, so the rows also follow each other through the same
// storage, as records do in use. The test adds it before it calls RunTable.
class MakerTableTest : public RecognitionTest {
 protected:
  // Runs every row; with bothOrders also with the candidates reversed, for
  // the rules whose choice must not depend on their order.
  void RunTable(int32_t algoId, const std::vector<MakerCase>& cases, bool bothOrders) {
    for (const MakerCase& c : cases) {
      SCOPED_TRACE(c.what);
      ExpectAnswer(Run(algoId, HostRecord(c.ident, c.candidates)), c.answer);
      if (bothOrders) {
        SCOPED_TRACE("candidates reversed");
        // A reversed copy, since the table is const. The outer trace entry is still in scope, so a
        // failure here names both the row and the reversal.
        std::vector<SCandidate> reversed(c.candidates.rbegin(), c.candidates.rend());
        ExpectAnswer(Run(algoId, HostRecord(c.ident, reversed)), c.answer);
      }
    }
  }
};

TEST_F(MakerTableTest, Fiat) {
  Add(std::make_unique<CFiatAlgo>(1, SFiatParameters{"ISO"}));
  const std::vector<MakerCase> cases = {
      {"the one candidate expecting the ISO code wins, whatever else it expects",
       {{"ISO", "4711"}, {"SW", "1"}},
       {{1, "A", {{"SW", "2"}}}, {2, "B", {{"SW", "9"}, {"ISO", "4711"}, {"HW", "x"}}}, {3, "C", {{"ISO", "4712"}}}},
       "2|B"},
      {"two candidates expecting the ISO code: none",
       {{"ISO", "4711"}},
       {{1, "A", {{"ISO", "4711"}}}, {2, "B", {{"ISO", "4711"}}}},
       nullptr},
      {"one candidate listing the ISO code twice: none",
       {{"ISO", "4711"}},
       {{1, "A", {{"ISO", "4711"}, {"ISO", "4711"}}}},
       nullptr},
      {"the right value under another name does not count",
       {{"ISO", "4711"}},
       {{1, "A", {{"ISOCODE", "4711"}}}},
       nullptr},
      {"a value differing in letter case does not count", {{"ISO", "ab"}}, {{1, "A", {{"ISO", "AB"}}}}, nullptr},
      {"a name with a trailing blank does not count", {{"ISO", "4711"}}, {{1, "A", {{"ISO ", "4711"}}}}, nullptr},
      {"the configured name matches exactly, not by letter case",
       {{"iso", "4711"}},
       {{1, "A", {{"iso", "4711"}}}},
       nullptr},
      {"of two ISO codes delivered only the first is compared",
       {{"ISO", "1"}, {"ISO", "2"}},
       {{1, "A", {{"ISO", "2"}}}},
       nullptr},
      {"the first delivered ISO code is the one that answers",
       {{"ISO", "1"}, {"ISO", "2"}},
       {{1, "A", {{"ISO", "2"}}}, {2, "B", {{"ISO", "1"}}}},
       "2|B"},
      {"no ISO code delivered: none", {{"SW", "1"}}, {{1, "A", {{"SW", "1"}}}}, nullptr},
  };
  RunTable(1, cases, true);

  // Without the ISO code the trace stops at the OK line.
  const SOutcome outcome = Run(1, HostRecord({{"SW", "1"}}, {{1, "A", {{"ISO", "1"}}}}));
  EXPECT_EQ(outcome.trace.back(), "CAlgo::BuildEcuDatas OK \n");
}

TEST_F(MakerTableTest, CnhNeverAnswers) {
  Add(std::make_unique<CCNHAlgo>(2));
  const std::vector<MakerCase> cases = {
      {"a candidate agreeing completely",
       {{"DIAG", "1"}, {"SW", "2"}},
       {{1, "A", {{"DIAG", "1"}, {"SW", "2"}}}},
       nullptr},
      {"a candidate without expected parameters", {}, {{1, "A", {}}}, nullptr},
  };
  for (const MakerCase& c : cases) {
    SCOPED_TRACE(c.what);
    const SOutcome outcome = Run(2, HostRecord(c.ident, c.candidates));
    ExpectAnswer(outcome, nullptr);
    // The dump is all there is: no OK line after it.
    EXPECT_EQ(outcome.trace.back(), "\n");
    EXPECT_EQ(std::count(outcome.trace.begin(), outcome.trace.end(), "CAlgo::BuildEcuDatas OK \n"), 0);
  }
}

// Levels run down from the number of identification parameters. A candidate qualifies at a level
// when its count of agreeing parameters equals the level and it expects no more parameters than
// that; the first level with exactly one such candidate gives the answer. With ALL, TWIN, PAIR and
// DIAG, level 3 has two, so level 2 is tried; ALL and TWIN expect three and are out, and PAIR is
// alone.
TEST_F(MakerTableTest, Renault) {
  Add(std::make_unique<CRenaultAlgo>(10, SRenaultParameters{"DV", "SV1", "SV2"}));
  const std::vector<STextParam> ecu = {{"DV", "d"}, {"SV1", "s"}, {"SV2", "t"}};
  const SCandidate all = {1, "ALL", {{"DV", "d"}, {"SV1", "s"}, {"SV2", "t"}}};
  // The same three parameters as ALL in another order, so the tie rests on the counts and not on
  // identical lists.
  const SCandidate twin = {2, "TWIN", {{"SV2", "t"}, {"DV", "d"}, {"SV1", "s"}}};
  const SCandidate diag = {3, "DIAG", {{"DV", "d"}}};
  const SCandidate diag2 = {4, "DIAG2", {{"DV", "d"}}};
  const SCandidate pair = {5, "PAIR", {{"DV", "d"}, {"SV1", "s"}}};
  const std::vector<MakerCase> cases = {
      {"the most specific complete agreement wins", ecu, {all, diag}, "1|ALL"},
      {"a differing version leaves only the less specific one",
       ecu,
       {{1, "ALL", {{"DV", "d"}, {"SV1", "s"}, {"SV2", "u"}}}, diag},
       "3|DIAG"},
      {"a tie at level 3 falls back to level 1", ecu, {all, twin, diag}, "3|DIAG"},
      {"a tie at level 3 falls back to level 2 first", ecu, {all, twin, pair, diag}, "5|PAIR"},
      {"a tie and nothing below: none", ecu, {all, twin}, nullptr},
      {"two equal one-parameter candidates: none", ecu, {diag, diag2}, nullptr},
      {"a fourth, unrelated parameter changes nothing",
       {{"DV", "d"}, {"SV1", "s"}, {"SV2", "t"}, {"X", "1"}},
       {all, diag},
       "1|ALL"},
      {"without the second software version three parameters cannot qualify",
       {{"DV", "d"}, {"SV1", "s"}},
       {all, pair, diag},
       "5|PAIR"},
      {"an expected parameter outside the three names keeps a candidate out",
       ecu,
       {{1, "FOUR", {{"DV", "d"}, {"SV1", "s"}, {"SV2", "t"}, {"HW", "h"}}}},
       nullptr},
      {"a candidate without expected parameters is never chosen", ecu, {{1, "NONE", {}}}, nullptr},
      {"no identification parameter: none", {}, {{1, "NONE", {}}, diag}, nullptr},
      {"names and values are compared exactly",
       ecu,
       {{1, "CASE", {{"dv", "d"}}}, {2, "VALUE", {{"DV", "D"}}}, {3, "BLANK", {{"DV ", "d"}}}},
       nullptr},
      {"of two parameters with one name only the first is compared",
       {{"DV", "d"}, {"DV", "e"}},
       {{1, "SECOND", {{"DV", "e"}}}},
       nullptr},
      {"a candidate listing the agreeing version twice counts 2 at level 2",
       ecu,
       {{1, "TWICE", {{"DV", "d"}, {"DV", "d"}}}, diag},
       "1|TWICE"},
      {"a count above the number of identification parameters is never tried",
       {{"DV", "d"}},
       {{1, "TWICE", {{"DV", "d"}, {"DV", "d"}}}},
       nullptr},
      {"levels start at the number of all identification parameters",
       {{"X", "1"}, {"DV", "d"}},
       {{1, "TWICE", {{"DV", "d"}, {"DV", "d"}}}},
       "1|TWICE"},
  };
  RunTable(10, cases, true);
}

TEST_F(MakerTableTest, RenaultCountsANameConfiguredTwiceTwice) {
  // "DV" configured twice gives a one-parameter candidate the count 2, which
  // qualifies it at level 2 (it expects no more than 2 parameters).
  Add(std::make_unique<CRenaultAlgo>(10, SRenaultParameters{"DV", "DV", "SV2"}));
  // In the first row levels start at 2: DIAG has the count 2, SOFT only 1, so DIAG is alone there.
  // In the second row they start at 1, and DIAG's count of 2 does not equal it, although the
  // candidate agrees completely.
  const std::vector<MakerCase> cases = {
      {"counted twice, chosen at level 2",
       {{"DV", "d"}, {"SV2", "t"}},
       {{1, "DIAG", {{"DV", "d"}}}, {2, "SOFT", {{"SV2", "t"}}}},
       "1|DIAG"},
      {"with one identification parameter level 2 is never tried",
       {{"DV", "d"}},
       {{1, "DIAG", {{"DV", "d"}}}},
       nullptr},
  };
  RunTable(10, cases, true);
}

TEST_F(MakerTableTest, Mercedes) {
  // The configured names are not the ones the host uses: only positions count.
  Add(std::make_unique<CMercedesAlgo>(20, SMercedesParameters{"DIAG_NAME", "MB_NAME"}));
  const std::vector<STextParam> ecu = {{"P0", "x"}, {"P1", "y"}};
  const SCandidate both = {1, "BOTH", {{"DIAG", "x"}, {"MB_NUMBER", "y"}}};
  const SCandidate both2 = {2, "BOTH2", {{"DIAG", "x"}, {"MB_NUMBER", "y"}}};
  const SCandidate diag = {3, "DIAG", {{"DIAG", "x"}}};
  const SCandidate diag2 = {4, "DIAG2", {{"DIAG", "x"}}};
  const SCandidate mb = {5, "MB", {{"MB_NUMBER", "y"}}};
  const std::vector<MakerCase> cases = {
      {"both values agree: group 1 before DIAG alone", ecu, {both, diag}, "1|BOTH"},
      {"a tie in group 1 falls back to DIAG alone", ecu, {both, both2, diag}, "3|DIAG"},
      {"a tie in group 1 and nothing below: none", ecu, {both, both2}, nullptr},
      {"a differing MB number falls back to MB_NUMBER alone",
       ecu,
       {{1, "BOTHZ", {{"DIAG", "x"}, {"MB_NUMBER", "z"}}}, mb},
       "5|MB"},
      {"a tie of DIAG alone falls back to MB_NUMBER alone", ecu, {diag, diag2, mb}, "5|MB"},
      {"DIAG alone before MB_NUMBER alone", ecu, {mb, diag}, "3|DIAG"},
      {"the two names in the opposite order never qualify",
       ecu,
       {{1, "SWAPPED", {{"MB_NUMBER", "y"}, {"DIAG", "x"}}}},
       nullptr},
      {"values are compared by position, not by name", {{"P0", "y"}, {"P1", "x"}}, {diag, mb}, nullptr},
      {"the fixed names are compared exactly",
       ecu,
       {{1, "CASE", {{"Diag", "x"}}}, {2, "BLANK", {{"DIAG ", "x"}}}, {3, "MBCASE", {{"mb_number", "y"}}}},
       nullptr},
      {"the configured names are not the names looked for",
       {{"DIAG_NAME", "x"}, {"MB_NAME", "y"}},
       {{1, "CONF", {{"DIAG_NAME", "x"}}}, diag},
       "3|DIAG"},
      {"no and three or more expected parameters never qualify",
       ecu,
       {{1, "NONE", {}}, {2, "THREE", {{"DIAG", "x"}, {"MB_NUMBER", "y"}, {"HW", "h"}}}},
       nullptr},
      {"three identification parameters: none", {{"P0", "x"}, {"P1", "y"}, {"P2", "z"}}, {both, diag}, nullptr},
      {"no identification parameter: none", {}, {{1, "NONE", {}}, diag}, nullptr},
      {"one value: DIAG alone before MB_NUMBER alone",
       {{"P0", "x"}},
       {{5, "MBX", {{"MB_NUMBER", "x"}}}, diag},
       "3|DIAG"},
      {"one value: a tie of DIAG alone falls back to MB_NUMBER alone",
       {{"P0", "x"}},
       {diag, diag2, {5, "MBX", {{"MB_NUMBER", "x"}}}},
       "5|MBX"},
      {"one value: both-value candidates never qualify", {{"P0", "x"}}, {both}, nullptr},
  };
  RunTable(20, cases, true);
}

TEST_F(MakerTableTest, Psa) {
  Add(std::make_unique<CPsaAlgo>(11));
  const std::vector<STextParam> ecu = {{"A", "1"}, {"B", "2"}, {"C", "3"}};
  const SCandidate x = {1, "X", {{"A", "1"}, {"B", "2"}}};
  const SCandidate xBad = {1, "X", {{"A", "1"}, {"B", "5"}}};
  const SCandidate y = {2, "Y", {{"A", "1"}}};
  const SCandidate z = {3, "Z", {{"B", "2"}, {"C", "3"}}};
  const SCandidate w = {4, "W", {}};
  const SCandidate v = {5, "V", {}};
  const SCandidate x9 = {6, "X9", {{"A", "9"}}};
  const std::vector<MakerCase> cases = {
      {"the more specific qualifying candidate wins", ecu, {x, y}, "1|X"},
      {"... in either order", ecu, {y, x}, "1|X"},
      {"a differing value disqualifies", ecu, {xBad, y}, "2|Y"},
      {"an expected parameter the ECU lacks disqualifies", ecu, {{1, "XD", {{"A", "1"}, {"D", "4"}}}}, nullptr},
      {"of two equally specific the first after the sort wins", ecu, {x, z}, "1|X"},
      {"the sort puts X before Z", ecu, {y, x, z}, "1|X"},
      {"the sort exchanges Y and Z, so Z wins over Y", ecu, {xBad, y, z}, "3|Z"},
      {"a candidate without expected parameters is the default", ecu, {w, x9}, "4|W"},
      {"of two defaults in place, the first", ecu, {w, v}, "4|W"},
      {"the sort moves the first default behind the second", ecu, {w, v, x9}, "5|V"},
      {"no identification parameter: the default", {}, {x9, w}, "4|W"},
      {"no identification parameter and no default: none", {}, {x9}, nullptr},
      {"names compared exactly", ecu, {{1, "LOWER", {{"a", "1"}}}}, nullptr},
      {"values compared exactly", {{"A", "x"}}, {{1, "UPPER", {{"A", "X"}}}}, nullptr},
      // Duplicates on either side neither stand in for a missing parameter
      // nor keep out a candidate that agrees completely.
      {"A = 1 delivered twice does not stand in for B", {{"A", "1"}, {"A", "1"}}, {x}, nullptr},
      {"A = 1 delivered twice and expected twice agrees completely",
       {{"A", "1"}, {"A", "1"}},
       {{1, "AA", {{"A", "1"}, {"A", "1"}}}},
       "1|AA"},
      {"A = 1 expected twice agrees with one A = 1 delivered",
       {{"A", "1"}},
       {{1, "AA", {{"A", "1"}, {"A", "1"}}}},
       "1|AA"},
      {"duplicates on both sides do not stand in for two missing parameters",
       {{"A", "1"}, {"A", "1"}},
       {{1, "AABC", {{"A", "1"}, {"A", "1"}, {"B", "2"}, {"C", "3"}}}, y},
       "2|Y"},
      {"any delivered parameter of the name may agree, not only the first", {{"A", "0"}, {"A", "1"}}, {y}, "2|Y"},
  };
  RunTable(11, cases, false);
}

}  // namespace
