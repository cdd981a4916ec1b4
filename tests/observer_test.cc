#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "config/factory.h"
#include "core/algo.h"
#include "support/trace_recorder.h"

// A report only observes the rule's evaluation: for every maker of the
// factory, a host's call and Explain give the same answer, the same bytes in
// the whole answer buffer, the same *outLen and the same trace, whatever the
// record and the buffer.
namespace {

using bqx::CAlgo;
using bqx::SAlgoMaker;
using bqx::SDecision;

// The names a maker is configured with (its k-th parameter is named "Pk"),
// the fixed names of the group rule, and a name no rule looks up.
const char* const kNames[] = {"P0", "P1", "P2", "DIAG", "MB_NUMBER", "Z"};
const char* const kValues[] = {"", "0", "1", "01"};

// A generated record that meets every branch of the rules: up to 12
// identification parameters (so that the first-agreeing rule also uses its
// index), repeated names and values, empty values, candidates built from the
// identification parameters (so that several agree and tie at one count)
// and from anything, exact copies of earlier candidates, and candidates
// expecting nothing.
std::string GeneratedRecord(std::mt19937& random) {
  auto pick = [&random](size_t n) { return static_cast<size_t>(random() % n); };
  std::vector<std::pair<std::string, std::string>> ident;
  const size_t identCount = pick(4) == 0 ? 9 + pick(4) : pick(4);
  for (size_t k = 0; k < identCount; ++k) ident.push_back({kNames[pick(6)], kValues[pick(4)]});
  std::vector<std::string> candidates;
  const size_t count = 1 + pick(8);
  for (size_t i = 0; i < count; ++i) {
    if (!candidates.empty() && pick(5) == 0) {
      candidates.push_back(candidates[pick(candidates.size())]);
      continue;
    }
    const size_t expected = pick(4);
    const bool agreeing = !ident.empty() && pick(2) == 0;
    std::string c = std::to_string(1 + pick(3)) + "|V" + std::to_string(pick(3)) + "|" + std::to_string(expected);
    for (size_t j = 0; j < expected; ++j) {
      const auto p = agreeing ? ident[pick(ident.size())]
                              : std::make_pair(std::string(kNames[pick(6)]), std::string(kValues[pick(4)]));
      c += "|" + p.first + "|" + p.second;
    }
    candidates.push_back(c);
  }
  std::string record = std::to_string(identCount);
  for (const auto& p : ident) record += "|" + p.first + "|" + p.second;
  record += "|" + std::to_string(candidates.size());
  for (const std::string& c : candidates) record += "|" + c;
  // Now and then a record cut short, which fails to parse or loses its last
  // candidate group.
  if (pick(20) == 0) record.resize(pick(record.size()) + 1);
  return record;
}

struct SCall {
  bool found = false;
  std::vector<char> buffer;
  int32_t outLen = 0;
  std::string trace;

  bool operator==(const SCall& other) const {
    return found == other.found && buffer == other.buffer && outLen == other.outLen && trace == other.trace;
  }
};

// One call on algo, by the host's path or, with decision, by the report's,
// into a buffer of size bytes (filled with a pattern first, so that what the
// call writes or leaves is seen).
SCall Call(CAlgo& algo, const std::string& record, int32_t size, SDecision* decision) {
  TraceRecorder trace;
  SCall call;
  call.buffer.assign(static_cast<size_t>(size), '#');
  call.outLen = size;
  const int32_t len = static_cast<int32_t>(record.size());
  call.found = decision != nullptr ? algo.Explain(record.data(), len, call.buffer.data(), &call.outLen, *decision)
                                   : algo.FindVariant(record.data(), len, call.buffer.data(), &call.outLen);
  call.trace = trace.Text();
  return call;
}

TEST(ObserverTest, RecordingADecisionChangesNothingAHostSees) {
  std::vector<std::unique_ptr<CAlgo>> algos;
  const std::string names[] = {"P0", "P1", "P2", "P3"};
  for (const SAlgoMaker* maker = bqx::AlgoMakersBegin(); maker != bqx::AlgoMakersEnd(); ++maker) {
    ASSERT_LE(maker->parameterCount, 4u);
    algos.push_back(maker->create(maker->algoId, names));
  }
  std::mt19937 random(20270104);
  SDecision decision;
  size_t found = 0;
  size_t ambiguous = 0;
  size_t chosenAmongSeveral = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::string record = GeneratedRecord(random);
    for (const std::unique_ptr<CAlgo>& algo : algos) {
      SCOPED_TRACE(std::to_string(algo->GetAlgoId()) + " " + record);
      // A buffer that any answer fits, one too small for most, and none.
      for (int32_t size : {64, 3, 0}) {
        const SCall host = Call(*algo, record, size, nullptr);
        const SCall reported = Call(*algo, record, size, &decision);
        ASSERT_EQ(reported, host) << "buffer size " << size;
        // The record agrees with what the host saw.
        if (size == 64) {
          ASSERT_EQ(decision.chosen != SDecision::kNoCandidate, host.found);
          if (host.found) {
            const bqx::SEcuVariant& chosen = algo->Decided(decision, decision.chosen);
            ASSERT_EQ(std::string(host.buffer.data()), std::to_string(chosen.id) + "|" + algo->Text(chosen.name));
          }
          size_t qualifying = 0;
          for (const bqx::SCandidateDecision& c : decision.candidates) qualifying += c.qualifies ? 1 : 0;
          found += host.found ? 1 : 0;
          ambiguous += decision.outcome == bqx::EOutcome::kAmbiguous ? 1 : 0;
          chosenAmongSeveral += host.found && qualifying > 1 ? 1 : 0;
        }
      }
    }
  }
  // The records met answers, ties, and answers among several that qualify.
  EXPECT_GT(found, 1000u) << found;
  EXPECT_GT(ambiguous, 100u) << ambiguous;
  EXPECT_GT(chosenAmongSeveral, 500u) << chosenAmongSeveral;
}

}  // namespace
