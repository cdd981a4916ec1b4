#ifndef BQX_TESTS_SUPPORT_SMALL_RECORDS_H
#define BQX_TESTS_SUPPORT_SMALL_RECORDS_H

#include <cstddef>
#include <random>
#include <string>

// A short, well-formed host record over the example configuration's
// parameter names and two values, so that every rule meets agreements,
// ties, duplicates and misses: up to 3 identification parameters, 1 to 5
// candidates (IDs 1 to 4, so that IDs repeat) with up to 3 expected
// parameters each.
inline std::string RandomSmallRecord(std::mt19937& random) {
  static const char* const kNames[] = {"IsoCode", "DiagVersion", "SoftVersion1", "SoftVersion2", "DIAG", "MB_NUMBER",
                                       "A"};
  auto pick = [&random](size_t n) { return static_cast<size_t>(random() % n); };
  auto pair = [&] { return std::string("|") + kNames[pick(7)] + "|" + std::to_string(pick(2)); };
  const size_t identCount = pick(4);
  std::string record = std::to_string(identCount);
  for (size_t k = 0; k < identCount; ++k) record += pair();
  const size_t candidates = 1 + pick(5);
  record += "|" + std::to_string(candidates);
  for (size_t i = 0; i < candidates; ++i) {
    const size_t expected = pick(4);
    record += "|" + std::to_string(1 + pick(4)) + "|V" + std::to_string(i) + "|" + std::to_string(expected);
    for (size_t j = 0; j < expected; ++j) record += pair();
  }
  return record;
}

#endif  // BQX_TESTS_SUPPORT_SMALL_RECORDS_H
