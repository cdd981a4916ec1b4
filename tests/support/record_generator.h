#ifndef BQX_TESTS_SUPPORT_RECORD_GENERATOR_H
#define BQX_TESTS_SUPPORT_RECORD_GENERATOR_H

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

// Large host records for speed measurements, shaped for one algorithm ID so
// that its rule does real work and still answers.
//
// The ECU delivers the parameters that the algorithm's configuration names
// (example names: IsoCode; DiagVersion, SoftVersion1, SoftVersion2; DIAG,
// MB_NUMBER), optionally followed by extra ones. The candidates expect 1 to
// 10 parameters, one in fifty none (the default). Random candidates mention
// the named parameters often, with the ECU's value about half the time, but
// each also expects a parameter the ECU never delivers, so none of them
// qualifies under any rule. Three planted candidates decide the outcome: at
// a quarter and at three quarters of the list two equally specific ones that
// tie, and in the middle a unique one that every rule chooses.
struct SGeneratedRecord {
  std::string text;
  std::string answer;  // "id|name" of the chosen candidate; empty for ID 2
  size_t candidates = 0;
};

// The shape of the fields: as above; one-letter filler names, values and
// candidate names (short fields: the most fields per byte); names of 10 KB
// and values that share a prefix of 10 KB with the ECU's (long fields).
// Bare candidates: short fields, and every random candidate "1|v|0".
enum class ERecordShape { kTypical, kShortFields, kLongFields, kBareCandidates };

struct SRecordOptions {
  ERecordShape shape = ERecordShape::kTypical;
  size_t extraIdentParams = 0;
  // When not 0, the value of one parameter of the first candidate is this
  // long: the record's longest field.
  size_t longestField = 0;
};

inline SGeneratedRecord GenerateShapedRecord(int32_t algoId, size_t targetBytes, const SRecordOptions& options);

inline SGeneratedRecord GenerateRecord(int32_t algoId, size_t targetBytes, size_t extraIdentParams = 0) {
  SRecordOptions options;
  options.extraIdentParams = extraIdentParams;
  return GenerateShapedRecord(algoId, targetBytes, options);
}

inline SGeneratedRecord GenerateShapedRecord(int32_t algoId, size_t targetBytes, const SRecordOptions& options) {
  const size_t extraIdentParams = options.extraIdentParams;
  const bool bare = options.shape == ERecordShape::kBareCandidates;
  const bool shortFields = options.shape == ERecordShape::kShortFields || bare;
  const bool longFields = options.shape == ERecordShape::kLongFields;
  // The prefix that long values share.
  const std::string longPrefix = longFields ? std::string(10000, 'p') : std::string();
  using Params = std::vector<std::pair<std::string, std::string>>;
  Params ident;
  Params tie;     // the planted pair of equally specific candidates
  Params winner;  // the planted candidate that the rule chooses
  bool randomAgrees = true;
  switch (algoId) {
    case 10:  // most specific complete agreement alone at its level
      ident = {{"DiagVersion", "DV12"}, {"SoftVersion1", "S1-34"}, {"SoftVersion2", "S2-56"}};
      tie = ident;
      winner = {ident[0], ident[1]};
      break;
    case 11:  // most specific complete agreement, first after the sort
      ident = {{"DiagVersion", "DV12"}, {"SoftVersion1", "S1-34"}, {"SoftVersion2", "S2-56"}, {"IsoCode", "ISO4711"}};
      tie = {ident[0], ident[1], ident[2]};
      winner = ident;
      break;
    case 20:  // groups by position; ties in the first group
      ident = {{"DIAG", "D0815"}, {"MB_NUMBER", "MB4711"}};
      tie = {{"DIAG", "D0815"}, {"MB_NUMBER", "MB4711"}};
      winner = {{"DIAG", "D0815"}};
      break;
    default:  // 1, and 2 which only parses: a single hit on the ISO code
      ident = {{"IsoCode", "ISO4711"}};
      tie = {{"IsoCode", "ISO0000"}, {"X0", "v0"}};
      winner = {{"IsoCode", "ISO4711"}, {"X1", "v1"}};
      randomAgrees = false;
      break;
  }
  for (auto& p : ident) p.second = longPrefix + p.second;
  for (auto& p : tie) p.second = longPrefix + p.second;
  for (auto& p : winner) p.second = longPrefix + p.second;
  const size_t namedCount = ident.size();
  for (size_t k = 0; k < extraIdentParams; ++k) {
    if (shortFields) {
      ident.emplace_back(std::to_string(k), "e");
    } else {
      ident.emplace_back("Extra" + std::to_string(k), "e" + std::to_string(k));
    }
  }

  // Names the ECU never delivers.
  auto filler = [&](uint32_t k) {
    if (shortFields) return std::string(1, static_cast<char>('a' + k));
    if (longFields) return std::string(10000, 'N') + std::to_string(10 + k);
    return "Param" + std::to_string(10 + k);
  };
  auto fillerValue = [&](uint32_t k) {
    if (shortFields) return std::string(1, static_cast<char>('A' + k % 26));
    return longPrefix + "V" + std::to_string(1000 + k);
  };

  std::mt19937 random;  // default state: every run builds the same records
  auto pick = [&random](uint32_t bound) { return static_cast<uint32_t>(random() % bound); };

  // Short fields: every random candidate is "1|v"; the planted ones keep
  // their own IDs and names.
  auto group = [shortFields](size_t index, const Params& params, bool planted = true) {
    std::string text = shortFields && !planted
                           ? std::string("1|v|")
                           : std::to_string(index + 1) + "|VARIANT_" + std::to_string(index + 1) + "|";
    text += std::to_string(params.size());
    for (const auto& p : params) text.append("|").append(p.first).append("|").append(p.second);
    return text;
  };

  std::string header = std::to_string(ident.size());
  for (const auto& p : ident) header.append("|").append(p.first).append("|").append(p.second);

  std::vector<std::string> groups;
  size_t bytes = header.size() + 8;
  while (bytes < targetBytes || groups.size() < 3) {
    Params params;
    if (pick(50) != 0 && !bare) {
      const uint32_t count = 1 + pick(10);
      // A parameter the ECU never delivers keeps the candidate out.
      params.emplace_back(filler(pick(20)), fillerValue(pick(9000)));
      while (params.size() < count) {
        if (pick(3) == 0) {
          const auto& named = ident[pick(static_cast<uint32_t>(namedCount))];
          const bool agrees = randomAgrees && pick(2) == 0;
          params.emplace_back(named.first, agrees ? named.second : longPrefix + "w" + std::to_string(pick(1000)));
        } else {
          params.emplace_back(filler(pick(20)), fillerValue(pick(9000)));
        }
      }
    }
    if (groups.empty() && options.longestField > 0) {
      if (params.empty()) params.emplace_back(filler(0), std::string());
      params.back().second = std::string(options.longestField, 'L');
    }
    groups.push_back(group(groups.size(), params, false));
    bytes += groups.back().size() + 1;
  }

  const size_t n = groups.size();
  groups[n / 4] = group(n / 4, tie);
  groups[3 * n / 4] = group(3 * n / 4, tie);
  groups[n / 2] = group(n / 2, winner);

  SGeneratedRecord record;
  record.candidates = n;
  record.text = header + "|" + std::to_string(n);
  for (const std::string& g : groups) record.text.append("|").append(g);
  if (algoId != 2) record.answer = std::to_string(n / 2 + 1) + "|VARIANT_" + std::to_string(n / 2 + 1);
  return record;
}

#endif  // BQX_TESTS_SUPPORT_RECORD_GENERATOR_H
