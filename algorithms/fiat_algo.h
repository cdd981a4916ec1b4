#ifndef BQX_ALGORITHMS_FIAT_ALGO_H
#define BQX_ALGORITHMS_FIAT_ALGO_H

#include <cstdint>
#include <string>

#include "core/algo.h"

namespace bqx {

struct SFiatParameters {
  std::string isoCodeName;  // identification parameter carrying the ISO code
};

// Algorithm ID 1: the one candidate whose expected parameter carries the
// ECU's ISO code, provided exactly one expected parameter of all does.
class CFiatAlgo : public CAlgo {
 public:
  CFiatAlgo(int32_t id, const SFiatParameters& parameters);

  bool FindVariant(const char* data, int32_t len, char* out, int32_t* outLen) override;
  SEcuVariant* SelectVariant() override;

  const SFiatParameters& GetParameters() const { return parameters; }

 private:
  SFiatParameters parameters;
};

}  // namespace bqx

#endif  // BQX_ALGORITHMS_FIAT_ALGO_H
