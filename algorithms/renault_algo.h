#ifndef BQX_ALGORITHMS_RENAULT_ALGO_H
#define BQX_ALGORITHMS_RENAULT_ALGO_H

#include <cstdint>
#include <string>
#include <vector>

#include "core/algo.h"

namespace bqx {

struct SRenaultParameters {
  std::string diagVersionName;
  std::string softVersion1Name;
  std::string softVersion2Name;
};

// The level kind of rule, for the reports (CRule).
class CLevelRule : public CRule {
 public:
  const char* Kind() const override;
  bool Answers() const override;
  std::string CandidateWords(const CAlgo& algo, const SDecision& decision, size_t place) const override;
  void Notes(const CAlgo& algo, const SDecision& decision, std::vector<std::string>& notes) const override;
  void Judge(const SLintCase& lint, std::vector<SLintVerdict>& verdicts) const override;
};

// Algorithm ID 10: the most specific candidate that agrees completely on the
// diagnostic and software versions and stands alone at its level.
class CRenaultAlgo : public CAlgo {
 public:
  CRenaultAlgo(int32_t id, const SRenaultParameters& parameters);

  bool FindVariant(const char* data, int32_t len, char* out, int32_t* outLen) override;
  // The search from the highest level down: the first level with exactly one
  // qualifying candidate answers.
  SEcuVariant* SelectVariant() override;
  const CRule& Rule() const override;

  const SRenaultParameters& GetParameters() const { return parameters; }

  // The level at which a counted candidate of the list qualifies, given the
  // number of all identification parameters; 0 when it qualifies at none.
  size_t QualifyingLevel(const SEcuVariant& variant, size_t identCount) const;

 private:
  SRenaultParameters parameters;
  std::string names[3];  // the three names, in the order the flow takes them
};

}  // namespace bqx

#endif  // BQX_ALGORITHMS_RENAULT_ALGO_H
