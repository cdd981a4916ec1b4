#ifndef BQX_TESTS_SUPPORT_LINT_RECORDS_H
#define BQX_TESTS_SUPPORT_LINT_RECORDS_H

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

// A record of count candidates for lint under the example configuration's
// rule of algoId, each expecting the names that rule looks at: values drawn
// from half as many as there are candidates, or (alike) all the same, so that
// every candidate ties with all the others.
inline std::string LintGrowthRecord(int32_t algoId, size_t count, bool alike) {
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

#endif  // BQX_TESTS_SUPPORT_LINT_RECORDS_H
