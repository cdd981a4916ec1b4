#include "algorithms/renault_algo.h"

#include <vector>

CRenaultAlgo::CRenaultAlgo(int32_t id, const SRenaultParameters& params)
    : CAlgo(id), parameters(params) {}

bool CRenaultAlgo::FindVariant(const char* data, int32_t len, char* out, int32_t* outLen) {
  const std::string names[3] = {parameters.diagVersionName, parameters.softVersion1Name,
                                parameters.softVersion2Name};
  return CountAndSelect(3, names, data, len, out, outLen);
}

SEcuVariant* CRenaultAlgo::SelectVariant() {
  // Levels run from the number of all identification parameters down to 1; a
  // candidate qualifies at level L when its count is L and it expects at most
  // L parameters, so it qualifies at one level at most. The answer is the
  // single candidate of the highest level that holds exactly one: levels are
  // tallied in one pass instead of one scan per level.
  const size_t levels = identParams.params.size();
  if (levels == 0) return nullptr;
  std::vector<uint8_t> tally(levels + 1, 0);  // 0, 1, or 2 meaning "two or more"
  std::vector<SEcuVariant*> single(levels + 1, nullptr);
  for (SEcuVariant& variant : ecuVariants.variants) {
    if (variant.matchCount < 1) continue;
    const size_t level = static_cast<size_t>(variant.matchCount);
    if (level > levels || variant.params.size() > level) continue;
    if (tally[level] < 2) ++tally[level];
    single[level] = &variant;
  }
  for (size_t level = levels; level >= 1; --level) {
    if (tally[level] == 1) return single[level];
  }
  return nullptr;
}
