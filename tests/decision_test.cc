/*
 * Runs records through the algorithms that AddExampleAlgorithms puts into a router and checks the
 * SDecision that Explain fills. Recognise is the way in for the tests: given a decision it calls
 * Explain, given null it calls FindVariant, and it returns both paths' results in one form. Two
 * table tests and a failed-parse test compare the decision with values written by hand. Two tests
 * over generated records run the host's path first, then Explain on the same object, and measure
 * the second by the first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/small_records.h"
#include "support/example_algorithms.h"
#include "support/trace_recorder.h"

using bqx::CAlgo;
using bqx::CRouter;
using bqx::EMet;
using bqx::EOutcome;
using bqx::SCandidateDecision;
using bqx::SDecision;
using bqx::SEcuVariant;
using bqx::SParseOutcome;

// The decision record that Explain fills, checked in this process: what each
// rule saw and decided, and that the report's run is the host's run.
namespace {

// The value of chosen when no candidate answers; as an index it must never reach Decided, so the
// tests compare with it first.
constexpr size_t kNone = SDecision::kNoCandidate;

// What one run gives back, in a form that can be compared between the two paths; answer stays
// empty when nothing is found.
struct SResult {
  bool found = false;
  std::string answer;
  std::vector<std::string> trace;
};

// Runs one record through the example configuration's object for algoId,
// by the host's path or, with decision, by the report's.
SResult Recognise(CAlgo& algo, const std::string& record, SDecision* decision) {
  // Created before the run and read after it, so that the messages of the two paths can be
  // compared as lists.
  TraceRecorder trace;
  char out[64] = {};
  // Goes in as the room in out, 64 bytes, and after a successful run is read back as the answer's
  // length.
  int32_t outLen = sizeof out;
  SResult result;
  const int32_t len = static_cast<int32_t>(record.size());
  result.found = decision != nullptr ? algo.Explain(record.data(), len, out, &outLen, *decision)
                                     : algo.FindVariant(record.data(), len, out, &outLen);
  // The length alone bounds the answer; out is not read as a zero-terminated string, and after a
  // failed run it is not read at all.
  if (result.found) result.answer.assign(out, static_cast<size_t>(outLen));
  result.trace = trace.Messages();
  return result;
}

class DecisionTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so the algorithm objects are shared between the
  // rows or rounds of one test but not between tests.
  void SetUp() override { AddExampleAlgorithms(router); }

  // The result of FindAlgo is dereferenced directly, so algoId must be one that SetUp registered;
  // the tests here use 1, 2, 10, 11 and 20.
  CAlgo& Algo(int32_t algoId) { return *router.FindAlgo(algoId); }

  CRouter router;
};

// Each row: a record, the outcome and its reason, the chosen place, the
// levels or groups given up (bucket, then the tied places), and per
// candidate whether it qualifies and its rule field (hits, level or group).
TEST_F(DecisionTest, EachRuleRecordsOutcomeReasonChoiceAndTies) {
  // One level or group that was passed over because it had no single winner. The places are
  // indexes into the decision's candidates, not the ids in the record.
  struct STieRow {
    size_t bucket;
    std::vector<size_t> places;
  };
  struct SCase {
    const char* name;
    int32_t algoId;
    std::string record;
    std::string rule;  // the rule's kind
    EOutcome outcome;
    std::string reason;  // its key
    // A place in the order the rule worked in, which for the sorting rule is not the record's
    // order: with X expecting 1 pair, W none and Y 2, the places are Y, X, W, so W answers from
    // place 2.
    size_t chosen;
    // Compared only when a candidate is chosen; the rows without a choice just carry 0.
    size_t bucket;
    // For the iso code rule one candidate can make the tie alone: carrying the code twice gives a
    // tally of 2 and a tie that lists place 0 once.
    std::vector<STieRow> ties;
    std::vector<bool> qualifies;
    // Read from tally for the iso code rule and from bucket for the level and group rules; the
    // other rules have no such field here, so their rows hold 0.
    std::vector<uint64_t> field;
  };
  // A record is a count of identification pairs, the name and value of each, a count of
  // candidates, then for each its id, name, pair count and pairs. In the first row the ECU
  // delivers IsoCode 4711, candidate 7 named A expects 4711 and candidate 9 named B expects 4712,
  // so the answer is "7|A". In the first level row A and B both reach level 2, which is given up,
  // and C alone at level 1 answers from place 2.
  const SCase cases[] = {
      {"iso code: one carrier",
       1,
       "1|IsoCode|4711|2|7|A|1|IsoCode|4711|9|B|1|IsoCode|4712",
       "iso-code",
       EOutcome::kChosen,
       "only-iso-code-carrier",
       0,
       0,
       {},
       {true, false},
       {1, 0}},
      {"iso code: two carriers",
       1,
       "1|IsoCode|1|2|7|A|1|IsoCode|1|9|B|1|IsoCode|1",
       "iso-code",
       EOutcome::kAmbiguous,
       "many-iso-code-carriers",
       kNone,
       0,
       {{0, {0, 1}}},
       {true, true},
       {1, 1}},
      {"iso code: twice in one candidate",
       1,
       "1|IsoCode|1|2|7|A|2|IsoCode|1|IsoCode|1|9|B|0",
       "iso-code",
       EOutcome::kAmbiguous,
       "many-iso-code-carriers",
       kNone,
       0,
       {{0, {0}}},
       {true, false},
       {2, 0}},
      {"iso code: not delivered",
       1,
       "1|Other|1|1|7|A|1|IsoCode|1",
       "iso-code",
       EOutcome::kNothingQualified,
       "no-iso-code-parameter",
       kNone,
       0,
       {},
       {false},
       {0}},
      {"iso code: nobody carries it",
       1,
       "1|IsoCode|1|1|7|A|1|IsoCode|2",
       "iso-code",
       EOutcome::kNothingQualified,
       "no-iso-code-carrier",
       kNone,
       0,
       {},
       {false},
       {0}},
      {"level: tie at 2 given up, 1 answers",
       10,
       "2|DiagVersion|4|SoftVersion1|5|3|1|A|2|DiagVersion|4|SoftVersion1|5|2|B|2|DiagVersion|4|SoftVersion1|5|"
       "3|C|1|DiagVersion|4",
       "level",
       EOutcome::kChosen,
       "single-at-level",
       2,
       1,
       {{2, {0, 1}}},
       {true, true, true},
       {2, 2, 1}},
      {"level: every level tied",
       10,
       "1|DiagVersion|4|2|1|A|1|DiagVersion|4|2|B|1|DiagVersion|4",
       "level",
       EOutcome::kAmbiguous,
       "every-level-tied",
       kNone,
       0,
       {{1, {0, 1}}},
       {true, true},
       {1, 1}},
      {"level: expects more than it counts",
       10,
       "1|DiagVersion|4|1|1|A|2|DiagVersion|4|Other|1",
       "level",
       EOutcome::kNothingQualified,
       "no-level",
       kNone,
       0,
       {},
       {false},
       {0}},
      {"level: no identification parameter",
       10,
       "0|1|1|A|0",
       "level",
       EOutcome::kNothingQualified,
       "no-identification-parameters",
       kNone,
       0,
       {},
       {false},
       {0}},
      {"group: group 1 tied, group 2 answers",
       20,
       "2|D|x|M|y|3|1|A|2|DIAG|x|MB_NUMBER|y|2|B|2|DIAG|x|MB_NUMBER|y|3|C|1|DIAG|x",
       "group",
       EOutcome::kChosen,
       "single-in-group",
       2,
       2,
       {{1, {0, 1}}},
       {true, true, true},
       {1, 1, 2}},
      {"group: the single value as MB number",
       20,
       "1|X|y|2|1|A|1|MB_NUMBER|y|2|B|1|DIAG|z",
       "group",
       EOutcome::kChosen,
       "single-in-group",
       0,
       5,
       {},
       {true, false},
       {5, 0}},
      {"group: every group tied",
       20,
       "1|X|y|2|1|A|1|DIAG|y|2|B|1|DIAG|y",
       "group",
       EOutcome::kAmbiguous,
       "every-group-tied",
       kNone,
       0,
       {{4, {0, 1}}},
       {true, true},
       {4, 4}},
      {"group: three identification values",
       20,
       "3|A|x|B|y|C|z|1|1|A|1|DIAG|x",
       "group",
       EOutcome::kNothingQualified,
       "not-one-or-two-parameters",
       kNone,
       0,
       {},
       {false},
       {0}},
      {"group: nobody in a group",
       20,
       "1|X|y|1|1|A|1|DIAG|z",
       "group",
       EOutcome::kNothingQualified,
       "no-group",
       kNone,
       0,
       {},
       {false},
       {0}},
      {"first agreeing: by default after the sort",
       11,
       "1|A|1|3|7|X|1|A|2|8|W|0|9|Y|2|A|1|B|2",
       "first-agreeing",
       EOutcome::kChosen,
       "default",
       2,
       0,
       {},
       {false, false, true},
       {0, 0, 0}},
      {"first agreeing: the most specific",
       11,
       "2|A|1|B|2|2|7|X|1|A|1|9|Y|2|A|1|B|2",
       "first-agreeing",
       EOutcome::kChosen,
       "first-agreeing",
       0,
       0,
       {},
       {true, true},
       {0, 0}},
      {"first agreeing: none",
       11,
       "1|A|1|1|7|X|1|A|2",
       "first-agreeing",
       EOutcome::kNothingQualified,
       "none-agrees",
       kNone,
       0,
       {},
       {false},
       {0}},
      {"never answers", 2, "1|A|1|1|7|X|1|A|1", "none", EOutcome::kNeverAnswers, "", kNone, 0, {}, {false}, {0}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CAlgo& algo = Algo(c.algoId);
    // New for each row, so nothing recorded for one row can satisfy the expectations of the next.
    SDecision d;
    const SResult explained = Recognise(algo, c.record, &d);
    EXPECT_TRUE(d.parsed);
    EXPECT_EQ(algo.Rule().Kind(), c.rule);
    EXPECT_EQ(d.outcome, c.outcome);
    // A missing reason is read as an empty key, which is what the row that never answers expects.
    EXPECT_EQ(d.reason != nullptr ? d.reason->key : "", c.reason);
    EXPECT_EQ(d.chosen, c.chosen);
    EXPECT_EQ(explained.found, c.chosen != kNone);
    if (c.chosen != kNone) {
      // Decided turns a place back into the variant, which is needed because places may be in
      // sorted order; the expected answer is then built from that variant's own id and name.
      const SEcuVariant& chosen = algo.Decided(d, c.chosen);
      EXPECT_EQ(explained.answer, std::to_string(chosen.id) + "|" + algo.Text(chosen.name));
      EXPECT_EQ(d.bucket, c.bucket);
    }
    // An ASSERT, since the loop below indexes both lists and must not run past the shorter one;
    // the same holds for the candidates.
    ASSERT_EQ(d.ties.size(), c.ties.size());
    for (size_t t = 0; t < c.ties.size(); ++t) {
      EXPECT_EQ(d.ties[t].bucket, c.ties[t].bucket);
      EXPECT_EQ(d.ties[t].candidates, c.ties[t].places);
    }
    ASSERT_EQ(d.candidates.size(), c.qualifies.size());
    for (size_t i = 0; i < d.candidates.size(); ++i) {
      SCOPED_TRACE("place " + std::to_string(i));
      const SCandidateDecision& candidate = d.candidates[i];
      EXPECT_EQ(candidate.qualifies, c.qualifies[i]);
      const uint64_t field = c.rule == "iso-code"                     ? candidate.tally
                             : c.rule == "level" || c.rule == "group" ? candidate.bucket
                                                                      : 0;
      EXPECT_EQ(field, c.field[i]);
    }
  }
}

// How each expected parameter met the ECU's: same, another value (and
// which), not delivered, or a name the rule never looks at; the sorting
// rule counts a pair delivered further on as the same.
TEST_F(DecisionTest, EachExpectedParameterSaysHowItMetTheDeliveredOne) {
  struct SCase {
    const char* name;
    int32_t algoId;
    std::string record;
    std::vector<EMet> met;  // of the first candidate's parameters
    // Empty where no value is to be checked. No row has more than one kDifferent, so one string is
    // enough.
    std::string delivered;  // the ECU's value for the first kDifferent
  };
  // In the first row the ECU delivers DiagVersion 4 and SoftVersion1 5. The candidate's
  // DiagVersion 4 is the same, its SoftVersion1 6 differs from the delivered 5, SoftVersion2 was
  // not delivered, and X is a name the level rule leaves out, so agreeing must be 1.
  const SCase cases[] = {
      {"level rule",
       10,
       "2|DiagVersion|4|SoftVersion1|5|1|1|A|4|DiagVersion|4|SoftVersion1|6|SoftVersion2|1|X|1",
       {EMet::kSame, EMet::kDifferent, EMet::kMissing, EMet::kNotCompared},
       "5"},
      {"iso code rule",
       1,
       "1|IsoCode|4711|1|7|A|2|IsoCode|4712|Other|1",
       {EMet::kDifferent, EMet::kNotCompared},
       "4711"},
      {"group rule compares every name",
       20,
       "1|DIAG|x|1|1|A|2|DIAG|y|Other|1",
       {EMet::kDifferent, EMet::kMissing},
       "x"},
      {"sorting rule: the pair delivered second", 11, "2|A|1|A|2|1|7|X|1|A|2", {EMet::kSame}, ""},
      {"never answers: nothing compared", 2, "1|A|1|1|7|X|1|A|1", {EMet::kNotCompared}, ""},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    CAlgo& algo = Algo(c.algoId);
    SDecision d;
    Recognise(algo, c.record, &d);
    ASSERT_FALSE(d.candidates.empty());
    const SCandidateDecision& candidate = d.candidates[0];
    ASSERT_EQ(candidate.params.size(), c.met.size());
    // Counted from the row's own kSame entries, so agreeing is checked even for a candidate that
    // does not qualify.
    size_t same = 0;
    for (size_t j = 0; j < c.met.size(); ++j) {
      EXPECT_EQ(candidate.params[j].met, c.met[j]) << "parameter " << j;
      if (c.met[j] == EMet::kSame) ++same;
      if (c.met[j] == EMet::kDifferent && !c.delivered.empty()) {
        EXPECT_EQ(algo.Text(candidate.params[j].delivered), c.delivered);
      }
    }
    EXPECT_EQ(candidate.agreeing, same);
  }
}

// The record announces 2 identification pairs, which take four fields, but only A, 1 and B follow.
// identCount therefore holds the announced 2, not the number of complete pairs, and the result is
// the same under all five algorithms.
TEST_F(DecisionTest, AFailedParseSaysWhereAndLooksAtNoCandidate) {
  for (int32_t algoId : {1, 2, 10, 11, 20}) {
    SCOPED_TRACE(algoId);
    SDecision d;
    const SResult result = Recognise(Algo(algoId), "2|A|1|B", &d);
    EXPECT_FALSE(result.found);
    EXPECT_FALSE(d.parsed);
    EXPECT_EQ(d.outcome, EOutcome::kParseFailed);
    EXPECT_EQ(d.parse.stop, SParseOutcome::kTooFewIdentFields);
    EXPECT_EQ(d.parse.identCount, 2);
    EXPECT_TRUE(d.candidates.empty());
  }
}

// The report's run is the host's run: over generated records, Explain
// answers and traces exactly as FindVariant does, and a decision left from
// an earlier record is replaced whole.
TEST_F(DecisionTest, ExplainAnswersAndTracesAsTheHostsPathDoes) {
  std::mt19937 random(20261223);
  // Kept outside the loop on purpose: ties or candidates left over from the round before would
  // show up in the checks below.
  SDecision d;
  for (int round = 0; round < 500; ++round) {
    // Takes the five algorithms in turn, 100 rounds each; round 7, for example, gives index 2 and
    // so algorithm 10.
    const int32_t algoId = std::vector<int32_t>{1, 2, 10, 11, 20}[static_cast<size_t>(round % 5)];
    const std::string record = RandomSmallRecord(random);
    SCOPED_TRACE(std::to_string(algoId) + " " + record);
    CAlgo& algo = Algo(algoId);
    const SResult host = Recognise(algo, record, nullptr);
    const SResult explained = Recognise(algo, record, &d);
    EXPECT_EQ(explained.found, host.found);
    EXPECT_EQ(explained.answer, host.answer);
    EXPECT_EQ(explained.trace, host.trace);
    // The chosen place and the outcome must each agree with the host's result, so the two fields
    // cannot contradict one another.
    EXPECT_EQ(d.chosen != kNone, host.found);
    EXPECT_EQ(d.outcome == EOutcome::kChosen, host.found);
    EXPECT_EQ(d.candidates.size(), algo.GetEcuVariants().variants.size());
    if (d.outcome == EOutcome::kAmbiguous) {
      EXPECT_FALSE(d.ties.empty());
    }
  }
}

// With more identification parameters than it compares one by one, the
// sorting rule looks pairs up in an index, of the identification
// parameters or, when the candidates expect fewer in all, of the expected
// ones: either way the report marks as the same exactly the expected
// parameters some identification parameter delivers, and answers as the
// host's path does.
TEST_F(DecisionTest, SortingRuleThroughItsIndexMarksExactlyTheDeliveredPairs) {
  std::mt19937 random(20270104);
  // Gives a number from 0 to n - 1, so n must not be 0.
  auto pick = [&random](size_t n) { return static_cast<size_t>(random() % n); };
  static const char* const kNames[] = {"A", "B", "DiagVersion", "SoftVersion12", "S"};
  using SPair = std::pair<std::string, std::string>;
  // The value is one of the digits 0 to 2, written once or twice, so there are 5 names times 6
  // values, 30 pairs in all. With so few, delivered pairs, repeated pairs and same names with
  // other values all come up often.
  auto pair = [&] { return SPair(kNames[pick(5)], std::string(1 + pick(2), static_cast<char>('0' + pick(3)))); };
  CAlgo& algo = Algo(11);
  SDecision d;
  // These tallies guard the test itself: if the rounds drifted to one kind of index, the other
  // would go untested while every comparison still passed.
  int byIdent = 0;
  int byExpected = 0;
  for (int round = 0; round < 600; ++round) {
    // From 9 to 68 pairs; the lower end is there to stay above the number that the rule compares
    // one by one.
    std::vector<SPair> ident(9 + pick(60));
    for (SPair& p : ident) p = pair();
    std::string record = std::to_string(ident.size());
    for (const SPair& p : ident) record += "|" + p.first + "|" + p.second;
    const size_t candidates = 1 + pick(12);
    // The sum over all candidates, not the count of one, because LookupFor weighs that sum against
    // the number of identification parameters.
    size_t expected = 0;
    record += "|" + std::to_string(candidates);
    for (size_t i = 0; i < candidates; ++i) {
      // From 0 to 4 pairs. A candidate with none agrees with any identification and so plays the
      // part of the default.
      const size_t count = pick(5);
      expected += count;
      record += "|" + std::to_string(1 + i) + "|V" + std::to_string(i) + "|" + std::to_string(count);
      for (size_t j = 0; j < count; ++j) {
        const SPair p = pair();
        record += "|" + p.first + "|" + p.second;
      }
    }
    // Asks the rule's own function which list it would index for these sizes; the conditional
    // below picks the counter itself, which is then raised by one.
    const auto lookup = bqx::CPsaAlgo::LookupFor(expected, ident.size());
    (lookup == bqx::CPsaAlgo::ELookup::kExpectedIndex ? byExpected : byIdent) += 1;
    SCOPED_TRACE(record);
    const SResult host = Recognise(algo, record, nullptr);
    const SResult explained = Recognise(algo, record, &d);
    EXPECT_EQ(explained.found, host.found);
    EXPECT_EQ(explained.answer, host.answer);
    ASSERT_EQ(d.candidates.size(), candidates);
    for (size_t place = 0; place < candidates; ++place) {
      const SCandidateDecision& c = d.candidates[place];
      // Reads the variants the algorithm holds from the Explain run just made, so this has to come
      // before the next round's run. Going through Decided lines up the parameters with the sorted
      // place.
      const auto params = algo.GetEcuVariants().variants.Params(algo.Decided(d, place));
      ASSERT_EQ(c.params.size(), params.size());
      bool all = true;
      for (size_t j = 0; j < params.size(); ++j) {
        const SPair p(algo.Text(params[j].name), algo.Text(params[j].value));
        // A plain search through the generated pairs, independent of the index under test. Name
        // and value must both match, so A with 1 does not stand for A with 11, and repeats in
        // ident change nothing.
        const bool delivered = std::find(ident.begin(), ident.end(), p) != ident.end();
        EXPECT_EQ(c.params[j].met == EMet::kSame, delivered) << "place " << place << ", parameter " << j;
        all = all && delivered;
      }
      // A candidate qualifies exactly when all its pairs were delivered; with no pairs, all stays
      // true.
      EXPECT_EQ(c.qualifies, all) << "place " << place;
    }
  }
  // Both lists were indexed often.
  EXPECT_GT(byIdent, 100);
  EXPECT_GT(byExpected, 100);
}

}  // namespace
