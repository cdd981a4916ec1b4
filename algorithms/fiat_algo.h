#ifndef BQX_ALGORITHMS_FIAT_ALGO_H
#define BQX_ALGORITHMS_FIAT_ALGO_H

#include <cstdint>
#include <string>
#include <vector>

#include "core/algo.h"

namespace bqx {

struct SFiatParameters {
  std::string isoCodeName;  // identification parameter carrying the ISO code
};

// The ISO code kind of rule, for the reports (CRule).
class CIsoCodeRule : public CRule {
 public:
  const char* Kind() const override;
  bool Answers() const override;
  std::string CandidateWords(const CAlgo& algo, const SDecision& decision, size_t place) const override;
  void Judge(const SLintCase& lint, std::vector<SLintVerdict>& verdicts) const override;
};

// Algorithm ID 1: the one candidate whose expected parameter carries the
// ECU's ISO code, provided exactly one expected parameter of all does.
class CFiatAlgo : public CAlgo {
 public:
  CFiatAlgo(int32_t id, const SFiatParameters& parameters);

  bool FindVariant(const char* data, int32_t len, char* out, int32_t* outLen) override;
  SEcuVariant* SelectVariant() override;
  const CRule& Rule() const override;

  const SFiatParameters& GetParameters() const { return parameters; }

 private:
  SFiatParameters parameters;
};

}  // namespace bqx

#endif  // BQX_ALGORITHMS_FIAT_ALGO_H
