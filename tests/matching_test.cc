/*
 * Checks the steps between parsing a record and choosing a candidate, using a probe algorithm that
 * records the variant list handed to its choice. A test registers the probe for either the
 * counting or the sorting flow, runs a host record through it, and compares the recorded order,
 * counts, answer and trace. The sorting flow is held against both hand-made tables and a plain
 * reference sort, because the order of ties matters. Names in the lists point into the record
 * text, so a record must outlive every read of a name. Tests that need another probe under the
 * same ID clear the router first.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/probe_algo.h"
#include "support/recognition.h"

using bqx::CParamRange;
using bqx::CRouter;
using bqx::SEcuVariant;

namespace {

class MatchingTest : public RecognitionTest {
 protected:
  // Ownership goes to Add with the unique_ptr, and the returned pointer is only borrowed: do not
  // delete it, and do not use it after the router is cleared. The names are those whose values the
  // counting flow compares.
  CProbeAlgo* AddProbe(CProbeAlgo::Flow flow, std::vector<std::string> names = {}) {
    return Add(std::make_unique<CProbeAlgo>(kId, flow, std::move(names)));
  }

  static constexpr int32_t kId = 42;
};

std::vector<int32_t> Counts(const std::vector<CProbeAlgo::SSeen>& seen) {
  std::vector<int32_t> counts;
  for (const CProbeAlgo::SSeen& v : seen) counts.push_back(v.matchCount);
  return counts;
}

// The IDs of what the probe saw, or of the list itself.
template <typename List>
std::vector<int32_t> Ids(const List& variants) {
  // This is a template because it serves both the probe's vector of seen entries and the variant
  // list itself. It needs only iteration and an id member.
  std::vector<int32_t> ids;
  for (const auto& v : variants) ids.push_back(v.id);
  return ids;
}

// Candidates 0, 1, ... expecting the given numbers of parameters.
std::vector<SCandidate> WithParameterCounts(const std::vector<int>& counts) {
  std::vector<SCandidate> candidates;
  for (size_t i = 0; i < counts.size(); ++i) {
    // The ID is the position in the record, so a sorted list of IDs shows where each entry came
    // from. Counts of {2, 0} give candidate 0 named A expecting P0 and P1, and candidate 1 named B
    // expecting nothing. Names repeat after 26 candidates, but IDs do not.
    SCandidate c{static_cast<int32_t>(i), std::string(1, static_cast<char>('A' + i % 26)), {}};
    for (int k = 0; k < counts[i]; ++k) c.expected.emplace_back("P" + std::to_string(k), "v");
    candidates.push_back(c);
  }
  return candidates;
}

TEST_F(MatchingTest, AnswerIsTheIdInDecimalABarAndTheName) {
  CProbeAlgo* probe = AddProbe(CProbeAlgo::Flow::kSort);
  // The probe chooses the entry at this position of the list. Tests that leave it unset expect no
  // answer.
  probe->pick = 0;
  struct Case {
    const char* idField;
    const char* name;
    const char* answer;
  };
  const Case cases[] = {
      {"0", "X", "0|X"},
      {"12", "ABC", "12|ABC"},
      {"-5", "X", "-5|X"},
      {"007", "X", "7|X"},
      {"+12", "X", "12|X"},
      {"2147483647", "X", "2147483647|X"},
      {"-2147483648", "X", "-2147483648|X"},
      {"-0", "X", "0|X"},
      {"5", "%s%ld", "5|%s%ld"},  // the name is copied, never used as a format
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.idField);
    // The record is put together by hand because SCandidate holds the ID as a number and could not
    // carry spellings such as "007" or "+12". The answer must show the parsed number, here 7 and
    // 12, and not the field as written.
    const std::string record = std::string("0|1|") + c.idField + "|" + c.name + "|0";
    ExpectAnswer(Run(kId, record), c.answer);
  }
}

TEST_F(MatchingTest, CountingFlowCountsAgreeingExpectedParameters) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
    std::vector<STextParam> ident;
    std::vector<SCandidate> candidates;
    std::vector<int32_t> counts;
  };
  const std::vector<STextParam> ecu = {{"A", "1"}, {"B", "2"}};
  // The count is the number of pairs of a listed name and an expected parameter of that name whose
  // value equals the first one the ECU delivered. Names {A, A} against one agreeing A give 2, and
  // so does one name against an A that is expected twice.
  const Case cases[] = {
      {"each named parameter that agrees counts once",
       {"A", "B"},
       ecu,
       {{1, "AB", {{"A", "1"}, {"B", "2"}}}, {2, "A", {{"A", "1"}, {"B", "3"}}}, {3, "NONE", {}}},
       {2, 1, 0}},
      {"only the named parameters count", {"A"}, ecu, {{1, "AB", {{"A", "1"}, {"B", "2"}}}}, {1}},
      {"a name listed twice counts twice", {"A", "A"}, ecu, {{1, "A", {{"A", "1"}}}}, {2}},
      {"an expected parameter listed twice counts twice", {"A"}, ecu, {{1, "AA", {{"A", "1"}, {"A", "1"}}}}, {2}},
      {"a name the ECU did not deliver adds nothing", {"C", "A"}, ecu, {{1, "AC", {{"A", "1"}, {"C", "1"}}}}, {1}},
      {"only the first parameter of a name is compared",
       {"A"},
       {{"A", "1"}, {"A", "2"}},
       {{1, "A1", {{"A", "1"}}}, {2, "A2", {{"A", "2"}}}},
       {1, 0}},
      {"letter case and trailing blanks differ",
       {"A", "B"},
       ecu,
       {{1, "CASE", {{"a", "1"}, {"B ", "2"}}}, {2, "VALUE", {{"A", "1 "}}}},
       {0, 0}},
      {"no names, no counts", {}, ecu, {{1, "AB", {{"A", "1"}, {"B", "2"}}}}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // All cases run within one test and use the same ID, so the probe of the previous case has to
    // go before the next is added.
    CRouter::GetInstance().Clear();
    CProbeAlgo* probe = AddProbe(CProbeAlgo::Flow::kCount, c.names);
    const SOutcome outcome = Run(kId, HostRecord(c.ident, c.candidates));
    EXPECT_EQ(probe->selectCalls, 1);
    EXPECT_EQ(Counts(probe->seen), c.counts);
    // The counting flow leaves the record order alone.
    std::vector<int32_t> recordOrder;
    for (const SCandidate& candidate : c.candidates) recordOrder.push_back(candidate.id);
    EXPECT_EQ(Ids(probe->seen), recordOrder);
    ExpectAnswer(outcome, nullptr);
    EXPECT_EQ(outcome.trace.back(), "CAlgo::BuildEcuDatas OK \n");
  }
}

TEST_F(MatchingTest, FlowsCallTheChoiceOnlyAfterASuccessfulParse) {
  for (CProbeAlgo::Flow flow : {CProbeAlgo::Flow::kCount, CProbeAlgo::Flow::kSort}) {
    SCOPED_TRACE(flow == CProbeAlgo::Flow::kSort ? "sorting flow" : "counting flow");
    CRouter::GetInstance().Clear();
    CProbeAlgo* probe = AddProbe(flow, {"A"});
    probe->pick = 0;
    // The record ends after its identification parameter, before the number of candidates, so
    // parsing fails. The choice must not run even though pick is set, and the trace must hold
    // nothing but the one failure message.
    const SOutcome failed = Run(kId, "1|A|1");
    EXPECT_EQ(probe->selectCalls, 0);
    EXPECT_EQ(failed.trace, std::vector<std::string>{"CAlgo::BuildEcuDatas NOK \n"});
    ExpectAnswer(failed, nullptr);

    // The same object must work normally after the failed parse, and the call count of 1 then
    // belongs to this run alone.
    ExpectAnswer(Run(kId, "1|A|1|1|3|C|1|A|1"), "3|C");
    EXPECT_EQ(probe->selectCalls, 1);
  }
}

TEST_F(MatchingTest, SortingFlowOrdersLikeTheSelectionSort) {
  struct Case {
    std::vector<int> parameterCounts;
    std::vector<int32_t> order;  // candidate positions in the record
  };
  const Case cases[] = {
      {{1, 2, 1, 3}, {3, 1, 2, 0}},  // not stable: D, B, C, A
      {{3, 1, 2}, {0, 2, 1}},
      {{2, 2, 3}, {2, 1, 0}},  // the two 2s end in the opposite order
      {{5}, {0}},
      {{0, 0, 1}, {2, 1, 0}},
      {{1, 1, 1}, {0, 1, 2}},
  };
  CProbeAlgo* probe = AddProbe(CProbeAlgo::Flow::kSort);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.parameterCounts));
    // The lists point into the host's record, read below while it exists.
    const std::string record = HostRecord({{"P0", "v"}}, WithParameterCounts(c.parameterCounts));
    ExpectAnswer(Run(kId, record), nullptr);
    EXPECT_EQ(Ids(probe->seen), c.order);
    // Whole records move, and nothing is counted.
    for (const CProbeAlgo::SSeen& v : probe->seen) {
      // The ID doubles as the index into the case's counts, so this finds an entry whose ID moved
      // in the sort without its parameter count.
      EXPECT_EQ(v.paramCount, static_cast<uint32_t>(c.parameterCounts[static_cast<size_t>(v.id)]));
      EXPECT_EQ(probe->View(v.name), std::string(1, static_cast<char>('A' + v.id)));
      EXPECT_EQ(v.matchCount, 0);
    }
  }
}

// The selection sort exactly as written down for the sorting flow.
std::vector<int32_t> PlainSelectionSort(const std::vector<int>& counts) {
  std::vector<std::pair<int, int32_t>> list;  // (parameter count, position in the record)
  for (size_t i = 0; i < counts.size(); ++i) list.emplace_back(counts[i], static_cast<int32_t>(i));
  for (size_t i = 0; i < list.size(); ++i) {
    size_t j = i;
    for (size_t k = i + 1; k < list.size(); ++k) {
      // The strict comparison picks the first of several equal maxima, and the swap can carry the
      // displaced entry past its equals. For counts {2, 2, 3} the first pass swaps positions 0 and
      // 2, giving 2, 1, 0, and no later pass changes that. A stable sort would give 2, 0, 1.
      if (list[k].first > list[j].first) j = k;
    }
    if (j != i) std::swap(list[i], list[j]);
  }
  std::vector<int32_t> order;
  for (const auto& entry : list) order.push_back(entry.second);
  return order;
}

TEST_F(MatchingTest, SortingFlowMatchesAPlainSelectionSortOnGeneratedLists) {
  CProbeAlgo* probe = AddProbe(CProbeAlgo::Flow::kSort);
  // The seed is fixed and the standard defines the generator's output, so every run tests the same
  // lists and a failure can be repeated.
  std::mt19937 random(20261222u);
  for (int round = 0; round < 3000; ++round) {
    // Small counts give many ties; some lists are long enough to matter, and
    // some have more distinct counts than the pass-per-count way takes.
    const int size = 1 + static_cast<int>(random() % (round % 10 == 0 ? 60 : 12));
    // Counts run from 0 to maxCount, which is at most 4 in two rounds out of three and up to 40 in
    // the third.
    const int maxCount = 1 + static_cast<int>(random() % (round % 3 == 0 ? 40 : 4));
    std::vector<int> counts;
    for (int i = 0; i < size; ++i) counts.push_back(static_cast<int>(random() % (maxCount + 1)));
    // The record is a temporary that is gone after this statement, so only the IDs may be read
    // from the probe afterwards, not the names.
    Run(kId, HostRecord({}, WithParameterCounts(counts)));
    ASSERT_EQ(Ids(probe->seen), PlainSelectionSort(counts)) << "parameter counts " << ::testing::PrintToString(counts);
  }
}

// A sorted list is released before the next record is read: whatever that
// record is, the object then holds exactly its lists, as a fresh one would.
TEST_F(MatchingTest, SortingFlowLeavesNothingOfTheLastRecordBehind) {
  struct Step {
    std::string record;
    std::vector<int32_t> ids;  // the list after the call, in sorted order
  };
  const std::vector<SCandidate> five = WithParameterCounts({1, 3, 0, 3, 2});
  // The lists shrink, become empty and grow again, so leftovers of a longer list would show. The
  // counts {1, 3, 0, 3, 2} sort to IDs 1 and 3 with three parameters each, then 4, 0 and 2.
  const Step steps[] = {
      {HostRecord({{"P0", "v"}}, five), {1, 3, 4, 0, 2}},
      {HostRecord({{"P0", "v"}}, WithParameterCounts({2, 4})), {1, 0}},
      {"1|P0|v|0", {}},  // no candidate: nothing kept
      {HostRecord({}, five), {1, 3, 4, 0, 2}},
      {HostRecord({}, WithParameterCounts({7})), {0}},
      {HostRecord({}, WithParameterCounts({0, 1, 2, 3, 4, 5})), {5, 4, 3, 2, 1, 0}},
      {HostRecord({}, five), {1, 3, 4, 0, 2}},
  };
  // One probe serves all steps on purpose, because a new one for each step would have no earlier
  // list to release.
  CProbeAlgo* probe = AddProbe(CProbeAlgo::Flow::kSort);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.record);
    Run(kId, step.record);
    // This reads the object's own list after the call, not the copy the probe took during its
    // choice. The names are still readable because the steps array keeps the record texts alive.
    const bqx::CEcuVariantList& variants = probe->GetEcuVariants().variants;
    EXPECT_EQ(Ids(variants), step.ids);
    for (const SEcuVariant& v : variants) {
      EXPECT_EQ(probe->View(v.name), std::string(1, static_cast<char>('A' + v.id)));
      const CParamRange params = variants.Params(v);
      // Sorting moves the variants, and each must still lead to its own parameters, which start at
      // P0 and keep their record order.
      for (size_t k = 0; k < params.size(); ++k) EXPECT_EQ(probe->View(params[k].name), "P" + std::to_string(k));
    }
    // The rfind call with position 0 tests whether the record starts with "1|P0". The records
    // built without identification parameters must leave none, even when the step before delivered
    // P0.
    EXPECT_EQ(probe->GetIdentParams().params.size(), step.record.rfind("1|P0", 0) == 0 ? 1u : 0u);
  }
}

}  // namespace
