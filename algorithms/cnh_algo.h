#ifndef BQX_ALGORITHMS_CNH_ALGO_H
#define BQX_ALGORITHMS_CNH_ALGO_H

#include "core/algo.h"

namespace bqx {

// Algorithm ID 2: parses and traces the host record, and never answers.
class CCNHAlgo : public CAlgo {
 public:
  explicit CCNHAlgo(int32_t id);

  bool FindVariant(const char* data, int32_t len, char* out, int32_t* outLen) override;
  SEcuVariant* SelectVariant() override;  // never asked: always null
};

}  // namespace bqx

#endif  // BQX_ALGORITHMS_CNH_ALGO_H
