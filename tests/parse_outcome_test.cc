/*
 * Runs records through BuildEcuDatas and checks the reported reason for stopping, the
 * identification count and, for a group cut short, where that group began.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/test_algo.h"
#include "support/trace_recorder.h"

using bqx::SParseOutcome;

namespace {

TEST(ParseOutcomeTest, TellsWhereAndWhyTheParseEnded) {
  struct Case {
    std::string record;
    SParseOutcome::EStop stop;
    int32_t identCount;
    size_t groupField;
  };
  const Case cases[] = {
      {"2|DIAG|21|SW|A1|2|7|ECU_A|2|DIAG|21|SW|A1|9|ECU_B|1|DIAG|22", SParseOutcome::kComplete, 2, 13},
      {"|||", SParseOutcome::kNoField, 0, 0},
      {"-1|P|V|0|5|X|0", SParseOutcome::kNegativeCount, -1, 0},
      {"3|P|V", SParseOutcome::kTooFewIdentFields, 3, 0},
      {"1|P|V", SParseOutcome::kNoCandidateGroup, 1, 0},
      {"1|P|V|0", SParseOutcome::kNoCandidateGroup, 1, 0},
      // The dropped group starts at field 5 (after 0|1|5|X|0), or at field 2.
      {"0|1|5|X|0|6|Y|2|A|1", SParseOutcome::kGroupCutShort, 0, 5},
      {"0|1|5|X|1|A|1|6", SParseOutcome::kGroupCutShort, 0, 7},
      {"0|1|6|Y|1|A", SParseOutcome::kGroupCutShort, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("record \"" + c.record + "\"");
    TraceRecorder trace;
    CTestAlgo algo(1);
    SParseOutcome outcome;
    const bool parsed = algo.BuildEcuDatas(c.record.data(), static_cast<int32_t>(c.record.size()), &outcome);
    // Success means at least one candidate was kept, not that the record was whole: a cut group
    // after 5:X still gives true, while 0|1|6|Y|1|A gives false.
    EXPECT_EQ(parsed, !algo.GetEcuVariants().variants.empty());
    EXPECT_EQ(outcome.stop, c.stop);
    EXPECT_EQ(outcome.identCount, c.identCount);
    // The field index counts from zero and is compared for cut groups alone, so the 13 in the
    // first row goes unchecked.
    if (c.stop == SParseOutcome::kGroupCutShort) {
      EXPECT_EQ(outcome.groupField, c.groupField);
    }
  }
}

}  // namespace
