#ifndef BQX_ALGORITHMS_RENAULT_ALGO_H
#define BQX_ALGORITHMS_RENAULT_ALGO_H

#include <string>

#include "core/algo.h"

struct SRenaultParameters {
  std::string diagVersionName;
  std::string softVersion1Name;
  std::string softVersion2Name;
};

// Algorithm ID 10: the most specific candidate that agrees completely on the
// diagnostic and software versions and stands alone at its level.
class CRenaultAlgo : public CAlgo {
 public:
  CRenaultAlgo(int32_t id, const SRenaultParameters& parameters);

  bool FindVariant(const char* data, int32_t len, char* out, int32_t* outLen) override;
  SEcuVariant* SelectVariant() override;

  const SRenaultParameters& GetParameters() const { return parameters; }

 private:
  SRenaultParameters parameters;
};

#endif  // BQX_ALGORITHMS_RENAULT_ALGO_H
