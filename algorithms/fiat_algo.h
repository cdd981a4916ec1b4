#ifndef BQX_ALGORITHMS_FIAT_ALGO_H
#define BQX_ALGORITHMS_FIAT_ALGO_H

#include <cstdint>
#include <string>
#include <vector>

#include "core/algo.h"

struct SFiatParameters {
  std::string isoCodeName;  // identification parameter carrying the ISO code
};

// What the ISO-code rule saw in the parsed record.
struct SIsoCodeMatch {
  const SParam* isoCode = nullptr;        // the ECU's ISO code, or null
  uint64_t hits = 0;                      // expected parameters carrying it
  const SEcuVariant* chosen = nullptr;    // the candidate of the last hit
  std::vector<uint64_t> hitsByCandidate;  // per candidate; filled on request
};

// Algorithm ID 1: the one candidate whose expected parameter carries the
// ECU's ISO code, provided exactly one expected parameter of all does.
class CFiatAlgo : public CAlgo {
 public:
  CFiatAlgo(int32_t id, const SFiatParameters& parameters);

  bool FindVariant(const char* data, int32_t len, char* out, int32_t* outLen) override;
  SEcuVariant* SelectVariant() override;  // unused: always null

  const SFiatParameters& GetParameters() const { return parameters; }

  // The rule over the parsed record: an answer exists when hits is exactly
  // 1. With perCandidate, also counts the hits of each candidate.
  SIsoCodeMatch MatchIsoCode(bool perCandidate = false) const;

 private:
  SFiatParameters parameters;
};

#endif  // BQX_ALGORITHMS_FIAT_ALGO_H
