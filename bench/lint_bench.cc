// lint's cost per candidate as records grow: the index over a record's
// candidates must stay about linear for every rule, from a thousand
// candidates to a hundred thousand. Prints a row per rule and shape, and the
// target (per-candidate time at 100 000 within 10x of that at 1 000; a lint
// of quadratic cost grows about 100x). Time, so it lives here and not among
// the tests.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "interface/router.h"
#include "support/example_algorithms.h"
#include "analysis/lint_report.h"

namespace {

// Values drawn from half as many as there are candidates, or (alike) all
// candidates expecting the same: every one ties with all the others.
std::string Record(int32_t algoId, size_t count, bool alike) {
  std::mt19937 random(static_cast<uint32_t>(count));
  std::string text = "0|" + std::to_string(count);
  for (size_t i = 0; i < count; ++i) {
    const std::string v = alike ? "5" : std::to_string(random() % (count / 2 + 1));
    text += "|" + std::to_string(i) + "|V" + std::to_string(i) + "|";
    switch (algoId) {
      case 1:
        text += "1|IsoCode|" + v;
        break;
      case 10:
        text += "2|DiagVersion|" + v + "|SoftVersion1|" + std::to_string(random() % 7);
        break;
      case 11:
        text += "2|A|" + v + "|B|" + std::to_string(random() % 7);
        break;
      default:
        text += i % 2 == 0 ? "1|DIAG|" + v : "2|DIAG|" + v + "|MB_NUMBER|" + std::to_string(random() % 7);
    }
  }
  return text;
}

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
      const double small = PerCandidate(router.FindAlgo(algoId), Record(algoId, 1000, alike), 1000);
      const double large = PerCandidate(router.FindAlgo(algoId), Record(algoId, 100000, alike), 100000);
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
