#ifndef BQX_ALGORITHMS_PSA_ALGO_H
#define BQX_ALGORITHMS_PSA_ALGO_H

#include <string>
#include <vector>

#include "core/algo.h"

// Kept for the record layout; the configuration gives PSA no names, so all
// three stay empty.
struct SPsaParameters {
  std::string name1;
  std::string name2;
  std::string name3;
};

// Algorithm ID 11: after the sorting flow, the first candidate each of whose
// expected parameters the ECU delivered with the same value; a candidate
// without expected parameters always qualifies and so is the default.
class CPsaAlgo : public CAlgo {
 public:
  explicit CPsaAlgo(int32_t id);

  bool FindVariant(const char* data, int32_t len, char* out, int32_t* outLen) override;
  SEcuVariant* SelectVariant() override;

  const SPsaParameters& GetParameters() const { return parameters; }

  // The first candidate, in the current list order, each of whose expected
  // parameters was delivered with the same value. With missingByCandidate,
  // every candidate is judged and the positions of its expected parameters
  // that were not delivered so are recorded (empty for one that qualifies).
  SEcuVariant* ChooseFirstAgreeing(std::vector<std::vector<size_t>>* missingByCandidate = nullptr);

 private:
  SPsaParameters parameters;
};

#endif  // BQX_ALGORITHMS_PSA_ALGO_H
