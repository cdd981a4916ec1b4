// lint's cost per candidate as records grow: the index over a record's
// candidates must stay about linear for every rule, from a thousand
// candidates to a hundred thousand. Prints a row per rule and shape, and the
// target (per-candidate time at 100 000 within 10x of that at 1 000; a lint
// of quadratic cost grows about 100x). Time, so it lives here and not among
// the tests.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "interface/router.h"
#include "support/example_algorithms.h"
#include "support/lint_records.h"
#include "analysis/lint_report.h"

namespace {

// Seconds per candidate of the index alone (no check by the library), the
// best of five runs.
double PerCandidate(bqx::CAlgo* algo, const std::string& text, size_t count) {
  double best = 1e9;
  for (int run = 0; run < 5; ++run) {
    tool::SLintResult result;
    const auto start = std::chrono::steady_clock::now();
    tool::LintRecord(algo, text, 0, result);
    if (!result.parsed) {
      std::fprintf(stderr, "lint failed: %s\n", result.parseText.c_str());
      return 0;
    }
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best / static_cast<double>(count);
}

}  // namespace

int main() {
  bqx::CRouter router;
  AddExampleAlgorithms(router);
  std::printf("%-12s %16s %16s %8s %s\n", "rule", "ns/cand 1000", "ns/cand 100000", "growth", "target 10x");
  bool held = true;
  for (const bool alike : {false, true}) {
    for (int32_t algoId : {1, 10, 11, 20}) {
      const double small = PerCandidate(router.FindAlgo(algoId), LintGrowthRecord(algoId, 1000, alike), 1000);
      const double large = PerCandidate(router.FindAlgo(algoId), LintGrowthRecord(algoId, 100000, alike), 100000);
      const double growth = small > 0 ? large / small : 0;
      const bool ok = small > 0 && growth < 10;
      held = held && ok;
      const std::string label = "id " + std::to_string(algoId) + (alike ? " alike" : "");
      std::printf("%-12s %16.1f %16.1f %8.2f %s\n", label.c_str(), small * 1e9, large * 1e9, growth,
                  ok ? "held" : "MISSED");
    }
  }
  return held ? 0 : 1;
}
