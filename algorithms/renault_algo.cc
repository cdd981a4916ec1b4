#include "algorithms/renault_algo.h"

#include <vector>

CRenaultAlgo::CRenaultAlgo(int32_t id, const SRenaultParameters& params)
    : CAlgo(id), parameters(params) {}

bool CRenaultAlgo::FindVariant(const char* data, int32_t len, char* out, int32_t* outLen) {
  const std::string names[3] = {parameters.diagVersionName, parameters.softVersion1Name,
                                parameters.softVersion2Name};
  return CountAndSelect(3, names, data, len, out, outLen);
}

size_t CRenaultAlgo::QualifyingLevel(const SEcuVariant& variant, size_t identCount) {
  if (variant.matchCount < 1) return 0;
  const size_t level = static_cast<size_t>(variant.matchCount);
  if (level > identCount || variant.paramCount > level) return 0;
  return level;
}

SLevelChoice CRenaultAlgo::ChooseByLevel() {
  // Levels run from the number of all identification parameters down to 1; a
  // candidate qualifies at level L when its count is L and it expects at most
  // L parameters, so it qualifies at one level at most. The answer is the
  // single candidate of the highest level that holds exactly one: levels are
  // tallied in one pass instead of one scan per level.
  SLevelChoice choice;
  const size_t levels = identParams.params.size();
  if (levels == 0) return choice;
  choice.qualifying.assign(levels + 1, 0);
  std::vector<SEcuVariant*> single(levels + 1, nullptr);
  for (SEcuVariant& variant : ecuVariants.variants) {
    const size_t level = QualifyingLevel(variant, levels);
    if (level == 0) continue;
    ++choice.qualifying[level];
    single[level] = &variant;
  }
  for (size_t level = levels; level >= 1; --level) {
    if (choice.qualifying[level] == 1) {
      choice.level = level;
      choice.chosen = single[level];
      break;
    }
  }
  return choice;
}

SEcuVariant* CRenaultAlgo::SelectVariant() { return ChooseByLevel().chosen; }
