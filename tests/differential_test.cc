// The Renault and PSA choices checked against the plain level-by-level and
// pair-counting forms of their rules, over many generated host records.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "algorithms/psa_algo.h"
#include "algorithms/renault_algo.h"
#include "support/recognition.h"

using bqx::CPsaAlgo;
using bqx::CRenaultAlgo;
using bqx::CRouter;
using bqx::SRenaultParameters;

namespace {

bool Same(const STextParam& a, const STextParam& b) { return a.name == b.name && a.value == b.value; }

// A generated record: candidate i has ID i and a name of its own, so the
// answer tells which candidate was chosen.
struct SGenerated {
  std::vector<STextParam> ident;
  std::vector<SCandidate> candidates;
};

std::string AnswerOf(const SGenerated& g, int chosen) {
  if (chosen < 0) return "none";
  const SCandidate& c = g.candidates[static_cast<size_t>(chosen)];
  return std::to_string(c.id) + "|" + c.name;
}

std::string Describe(const SGenerated& g) { return HostRecord(g.ident, g.candidates); }

class Generator {
 public:
  explicit Generator(unsigned start) : random(start) {}

  size_t Below(size_t n) { return static_cast<size_t>(random() % n); }

  // Parameters drawn from a few names and values, so that names repeat and
  // values agree often. Without repeats, each name appears at most once.
  std::vector<STextParam> Params(size_t maxCount, const std::vector<std::string>& names, bool repeats) {
    std::vector<std::string> pool = names;
    std::vector<STextParam> params;
    const size_t count = Below(maxCount + 1);
    for (size_t i = 0; i < count && !pool.empty(); ++i) {
      const size_t k = Below(pool.size());
      params.emplace_back(pool[k], std::to_string(1 + Below(2)));
      if (!repeats) pool.erase(pool.begin() + static_cast<std::ptrdiff_t>(k));
    }
    return params;
  }

  SGenerated Record(const std::vector<std::string>& names, bool repeats, size_t maxIdent = 5) {
    SGenerated g;
    g.ident = Params(maxIdent, names, repeats);
    const size_t candidates = 1 + Below(6);
    for (size_t i = 0; i < candidates; ++i) {
      g.candidates.push_back({static_cast<int32_t>(i), "V" + std::to_string(i), Params(4, names, repeats)});
    }
    return g;
  }

  std::mt19937 random;
};

// The counting and the level search exactly as written down for Renault.
int PlainRenault(const SGenerated& g, const std::vector<std::string>& names) {
  std::vector<int> counts(g.candidates.size(), 0);
  for (size_t c = 0; c < g.candidates.size(); ++c) {
    for (const std::string& name : names) {
      const STextParam* p = nullptr;
      for (const STextParam& ident : g.ident) {
        if (ident.name == name) {
          p = &ident;
          break;
        }
      }
      if (p == nullptr) continue;
      for (const STextParam& q : g.candidates[c].expected) {
        if (Same(q, *p)) ++counts[c];
      }
    }
  }
  bool found = false;
  int chosen = -1;
  for (int level = static_cast<int>(g.ident.size()); level >= 1 && !found; --level) {
    int qualifying = 0;
    for (size_t c = 0; c < g.candidates.size(); ++c) {
      if (static_cast<int>(g.candidates[c].expected.size()) <= level && counts[c] == level) {
        ++qualifying;
        chosen = static_cast<int>(c);
      }
    }
    if (qualifying == 1) found = true;
  }
  return found ? chosen : -1;
}

// Candidate positions in the order the selection sort leaves them.
std::vector<size_t> SelectionOrder(const SGenerated& g) {
  std::vector<size_t> order(g.candidates.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto size = [&](size_t position) { return g.candidates[order[position]].expected.size(); };
  for (size_t i = 0; i < order.size(); ++i) {
    size_t j = i;
    for (size_t k = i + 1; k < order.size(); ++k) {
      if (size(k) > size(j)) j = k;
    }
    if (j != i) std::swap(order[i], order[j]);
  }
  return order;
}

// PSA's choice by counting agreeing pairs, exactly as first written down.
int PairCountingPsa(const SGenerated& g) {
  for (size_t c : SelectionOrder(g)) {
    size_t pairs = 0;
    for (const STextParam& k : g.ident) {
      for (const STextParam& j : g.candidates[c].expected) {
        if (Same(k, j)) ++pairs;
      }
    }
    if (pairs == g.candidates[c].expected.size()) return static_cast<int>(c);
  }
  return -1;
}

// PSA's choice by the rule as built: every expected parameter delivered.
int EveryParameterPsa(const SGenerated& g) {
  for (size_t c : SelectionOrder(g)) {
    bool agrees = true;
    for (const STextParam& j : g.candidates[c].expected) {
      agrees = agrees && std::any_of(g.ident.begin(), g.ident.end(), [&](const STextParam& k) { return Same(k, j); });
    }
    if (agrees) return static_cast<int>(c);
  }
  return -1;
}

class DifferentialTest : public RecognitionTest {
 protected:
  std::string Answer(int32_t algoId, const SGenerated& g) {
    const SOutcome outcome = Run(algoId, Describe(g));
    if (!outcome.result) return "none";
    return outcome.out.substr(0, static_cast<size_t>(outcome.outLen));
  }
};

TEST_F(DifferentialTest, RenaultMatchesTheLevelByLevelSearch) {
  const std::vector<std::string> pool = {"D", "S1", "S2", "X"};
  Generator generate(7u);
  int answered = 0;
  for (int round = 0; round < 4000; ++round) {
    // Mostly three distinct names; sometimes a name configured twice.
    std::vector<std::string> names = {"D", "S1", "S2"};
    if (round % 4 == 0) {
      for (std::string& name : names) name = pool[generate.Below(pool.size())];
    }
    CRouter::GetInstance().Clear();
    Add(std::make_unique<CRenaultAlgo>(10, SRenaultParameters{names[0], names[1], names[2]}));
    const SGenerated g = generate.Record(pool, round % 2 == 0);
    const int chosen = PlainRenault(g, names);
    answered += chosen >= 0;
    ASSERT_EQ(Answer(10, g), AnswerOf(g, chosen)) << Describe(g) << " with names " << ::testing::PrintToString(names);
  }
  // The generated records reach both outcomes often.
  EXPECT_GT(answered, 400);
  EXPECT_LT(answered, 3600);
}

TEST_F(DifferentialTest, PsaMatchesPairCountingWithoutDuplicates) {
  Add(std::make_unique<CPsaAlgo>(11));
  const std::vector<std::string> pool = {"A", "B", "C", "D", "E"};
  Generator generate(11u);
  int answered = 0;
  for (int round = 0; round < 4000; ++round) {
    const SGenerated g = generate.Record(pool, false);
    const int chosen = PairCountingPsa(g);
    answered += chosen >= 0;
    ASSERT_EQ(Answer(11, g), AnswerOf(g, chosen)) << Describe(g);
  }
  EXPECT_GT(answered, 400);
  EXPECT_LT(answered, 3600);
}

TEST_F(DifferentialTest, PsaWithDuplicatesAsksForEveryExpectedParameter) {
  Add(std::make_unique<CPsaAlgo>(11));
  const std::vector<std::string> pool = {"A", "B", "C"};
  Generator generate(13u);
  int differing = 0;
  for (int round = 0; round < 4000; ++round) {
    // Some records deliver more identification parameters than are
    // compared one by one, so that they go through the index.
    const SGenerated g = generate.Record(pool, true, round % 2 == 0 ? 5 : 24);
    const int chosen = EveryParameterPsa(g);
    differing += chosen != PairCountingPsa(g);
    ASSERT_EQ(Answer(11, g), AnswerOf(g, chosen)) << Describe(g);
  }
  // Enough records where counting pairs would have chosen otherwise.
  EXPECT_GT(differing, 100);
}

}  // namespace

namespace {

// With more identification parameters than are compared one by one, PSA
// looks expected parameters up in a hash index: a text must be found
// whatever its length and wherever it lies, also as the record's very last
// bytes, where fewer than eight of them are left to read at once.
TEST_F(DifferentialTest, PsaIndexFindsTextsOfEveryLengthUpToTheRecordsEnd) {
  Add(std::make_unique<CPsaAlgo>(11));
  for (size_t length = 1; length <= 20; ++length) {
    const std::string name(length, 'n');
    const std::string value = std::string(length - 1, 'v') + "z";
    std::vector<STextParam> ident;
    for (int k = 0; k < 12; ++k) ident.emplace_back("I" + std::to_string(k), "x");
    ident.emplace_back(name, value);
    SGenerated g;
    g.ident = ident;
    // The first candidate differs only in the value's last byte; the second,
    // the record's end, agrees.
    g.candidates.push_back({1, "A", {{name, std::string(length - 1, 'v') + "y"}}});
    g.candidates.push_back({2, "B", {{"I3", "x"}, {name, value}}});
    SCOPED_TRACE(Describe(g));
    EXPECT_EQ(Answer(11, g), "2|B");
    g.candidates.back().expected.back().value += "w";
    EXPECT_EQ(Answer(11, g), "none");
  }
}

}  // namespace

namespace {

// Whichever list PSA's index is built from (the identification parameters,
// or the expected ones when the candidates expect fewer in all), a pair
// must be found by its bytes alone: names and values of every length up to
// five words, near misses that differ only in the last byte, at a word's
// boundary or by one byte more or less, the pair repeated in both lists,
// and the agreeing pair as the record's very last bytes.
TEST_F(DifferentialTest, PsaIndexTellsPairsApartByEveryByteWhicheverListItIndexes) {
  Add(std::make_unique<CPsaAlgo>(11));
  const std::string names = "nAme_bcdefghijklmnopqrstuvwxyz0123456789+-";
  const std::string values = "vALue.BCDEFGHIJKLMNOPQRSTUVWXYZ9876543210*";
  struct SLayout {
    const char* what;
    size_t keptOut;  // candidates expecting one pair never delivered
    int others;      // identification parameters beside the pair, by two
    bqx::CPsaAlgo::ELookup lookup;
  };
  // With 40 more candidates and 27 identification parameters the
  // candidates expect more parameters in all; without them and with 83, far
  // fewer.
  const SLayout layouts[] = {{"index of the identification parameters", 40, 12, bqx::CPsaAlgo::ELookup::kIdentIndex},
                             {"index of the expected parameters", 0, 40, bqx::CPsaAlgo::ELookup::kExpectedIndex}};
  auto changed = [](std::string text, size_t at) {
    text[at] = text[at] == '#' ? '%' : '#';
    return text;
  };
  int agreeing = 0;
  for (const SLayout& layout : layouts) {
    SCOPED_TRACE(layout.what);
    for (size_t n = 1; n <= 40; ++n) {
      for (size_t m = 1; m <= 40; ++m) {
        const STextParam pair(names.substr(0, n), values.substr(0, m));
        SGenerated g;
        for (int k = 0; k < layout.others; ++k) {
          g.ident.emplace_back("I" + std::to_string(k), "x" + std::to_string(k));
          if (k == 3) g.ident.push_back(pair);
          g.ident.emplace_back("I" + std::to_string(k), "x" + std::to_string(k));
        }
        g.ident.push_back(pair);
        g.ident.emplace_back(pair.name, pair.value + "q");
        std::vector<STextParam> misses = {{changed(pair.name, n - 1), pair.value},
                                          {pair.name, changed(pair.value, m - 1)},
                                          {pair.name, pair.value + "r"}};
        if (m > 1) misses.emplace_back(pair.name, pair.value.substr(0, m - 1));
        if (n > 1) misses.emplace_back(pair.name.substr(0, n - 1), pair.value);
        if (m > 8) misses.emplace_back(pair.name, changed(pair.value, 7));
        if (n > 8) misses.emplace_back(changed(pair.name, 8), pair.value);
        int32_t id = 1;
        for (size_t k = 0; k < layout.keptOut; ++k, ++id) {
          g.candidates.push_back({id, "K" + std::to_string(id), {{"Z" + std::to_string(k), "z"}}});
        }
        g.candidates.push_back({id, "M" + std::to_string(id), {pair, misses[0], {"I0", "x0"}}});
        ++id;
        for (const STextParam& miss : misses) {
          g.candidates.push_back({id, "M" + std::to_string(id), {{"I1", "x1"}, miss}});
          ++id;
        }
        g.candidates.push_back({id, "A", {{"I2", "x2"}, pair}});
        size_t expected = 0;
        for (const auto& c : g.candidates) expected += c.expected.size();
        ASSERT_EQ(bqx::CPsaAlgo::LookupFor(expected, g.ident.size()), layout.lookup);
        SCOPED_TRACE(Describe(g));
        const int chosen = EveryParameterPsa(g);
        ASSERT_EQ(Answer(11, g), AnswerOf(g, chosen));
        agreeing += chosen >= 0 && g.candidates[static_cast<size_t>(chosen)].name == "A";
        // Without the pair among the identification parameters none agrees.
        g.ident.erase(
            std::remove_if(g.ident.begin(), g.ident.end(), [&](const STextParam& k) { return Same(k, pair); }),
            g.ident.end());
        ASSERT_EQ(Answer(11, g), "none");
      }
    }
  }
  EXPECT_EQ(agreeing, 2 * 40 * 40);
}

}  // namespace
