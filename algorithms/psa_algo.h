#ifndef BQX_ALGORITHMS_PSA_ALGO_H
#define BQX_ALGORITHMS_PSA_ALGO_H

#include <string>
#include <vector>

#include "core/algo.h"

namespace bqx {

// Names this algorithm could be configured with, like the other makers'
// records; no configuration element fills them, so all three stay empty.
struct SPsaParameters {
  std::string name1;
  std::string name2;
  std::string name3;
};

// The first-agreeing kind of rule, for the reports (CRule).
class CFirstAgreeingRule : public CRule {
 public:
  const char* Kind() const override;
  bool Answers() const override;
  std::string CandidateWords(const CAlgo& algo, const SDecision& decision, size_t place) const override;
  void Judge(const SLintCase& lint, std::vector<SLintVerdict>& verdicts) const override;
};

// Algorithm ID 11: after the sorting flow, the first candidate each of whose
// expected parameters the ECU delivered with the same value; a candidate
// without expected parameters always qualifies and so is the default.
class CPsaAlgo : public CAlgo {
 public:
  explicit CPsaAlgo(int32_t id);

  bool FindVariant(const char* data, int32_t len, char* out, int32_t* outLen) override;
  // The first candidate, in the current list order, each of whose expected
  // parameters was delivered with the same value.
  SEcuVariant* SelectVariant() override;
  const CRule& Rule() const override;

  const SPsaParameters& GetParameters() const { return parameters; }

  // How the rule looks the expected parameters up among identParams
  // identification parameters: directly among a few; among many through an
  // index of them, or, when the candidates expect far fewer parameters in
  // all (expectedParams), through an index of those instead.
  enum class ELookup { kDirect, kIdentIndex, kExpectedIndex };
  static constexpr size_t kDirectLookups = 8;  // the most compared directly
  static ELookup LookupFor(size_t expectedParams, size_t identParams) {
    if (identParams <= kDirectLookups) return ELookup::kDirect;
    // Entering a parameter costs more than looking one up, and a scan of
    // the identification parameters may stop early.
    return 4 * expectedParams < identParams ? ELookup::kExpectedIndex : ELookup::kIdentIndex;
  }

 private:
  // The choice: the list in record order, the answer the one the sort's
  // order gives. ahead(candidate) is called a few candidates before each is
  // judged.
  template <typename Delivered, typename Ahead>
  SEcuVariant* FirstAgreeingInSortOrder(Delivered& delivered, Ahead& ahead);

  SPsaParameters parameters;
};

}  // namespace bqx

#endif  // BQX_ALGORITHMS_PSA_ALGO_H
