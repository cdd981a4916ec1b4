#ifndef BQX_ALGORITHMS_RENAULT_ALGO_H
#define BQX_ALGORITHMS_RENAULT_ALGO_H

#include <cstdint>
#include <string>
#include <vector>

#include "core/algo.h"

struct SRenaultParameters {
  std::string diagVersionName;
  std::string softVersion1Name;
  std::string softVersion2Name;
};

// The level search over the counted candidates.
struct SLevelChoice {
  // qualifying[L]: how many candidates qualify at level L (index 0 unused).
  std::vector<uint32_t> qualifying;
  size_t level = 0;  // the level that answered, 0 for none
  SEcuVariant* chosen = nullptr;
};

// Algorithm ID 10: the most specific candidate that agrees completely on the
// diagnostic and software versions and stands alone at its level.
class CRenaultAlgo : public CAlgo {
 public:
  CRenaultAlgo(int32_t id, const SRenaultParameters& parameters);

  bool FindVariant(const char* data, int32_t len, char* out, int32_t* outLen) override;
  SEcuVariant* SelectVariant() override;

  const SRenaultParameters& GetParameters() const { return parameters; }

  // The level at which a counted candidate qualifies, given the number of all
  // identification parameters; 0 when it qualifies at none.
  static size_t QualifyingLevel(const SEcuVariant& variant, size_t identCount);

  // The search from the highest level down: the first level with exactly one
  // qualifying candidate answers.
  SLevelChoice ChooseByLevel();

 private:
  SRenaultParameters parameters;
};

#endif  // BQX_ALGORITHMS_RENAULT_ALGO_H
