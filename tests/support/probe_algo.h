#ifndef BQX_TESTS_SUPPORT_PROBE_ALGO_H
#define BQX_TESTS_SUPPORT_PROBE_ALGO_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/algo.h"

// Runs one of the two shared flows and lets the test see what its choice
// step was handed: the candidates, in their order and with their counts.
class CProbeAlgo : public bqx::CAlgo {
 public:
  enum class Flow { kCount, kSort };

  CProbeAlgo(int32_t id, Flow flowToRun, std::vector<std::string> flowNames = {})
      : bqx::CAlgo(id), flow(flowToRun), names(std::move(flowNames)) {}

  bool FindVariant(const char* data, int32_t len, char* out, int32_t* outLen) override {
    if (flow == Flow::kSort) return SortAndSelect(data, len, out, outLen);
    return CountAndSelect(static_cast<uint32_t>(names.size()), names.data(), data, len, out, outLen);
  }

  bqx::SEcuVariant* SelectVariant() override {
    ++selectCalls;
    seen.clear();
    for (const bqx::SEcuVariant& v : ecuVariants.variants) {
      seen.push_back({v.id, v.name, ecuVariants.variants.ParamCount(v), MatchCount(v)});
    }
    if (pick < 0 || static_cast<size_t>(pick) >= ecuVariants.variants.size()) return nullptr;
    return &ecuVariants.variants[static_cast<size_t>(pick)];
  }

  // What SelectVariant was handed of one candidate.
  struct SSeen {
    int32_t id;
    uint32_t name;
    uint32_t paramCount;
    int32_t matchCount;
  };

  // The position SelectVariant returns; none when out of range.
  int pick = -1;
  int selectCalls = 0;
  std::vector<SSeen> seen;

 private:
  Flow flow;
  std::vector<std::string> names;
};

#endif  // BQX_TESTS_SUPPORT_PROBE_ALGO_H
