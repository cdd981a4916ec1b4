#include "algorithms/cnh_algo.h"

namespace bqx {

CCNHAlgo::CCNHAlgo(int32_t id) : CAlgo(id) {}

bool CCNHAlgo::FindVariant(const char* data, int32_t len, char*, int32_t*) {
  // The answer buffer is neither read nor written.
  return ParseWithoutAnswer(data, len);
}

SEcuVariant* CCNHAlgo::SelectVariant() { return nullptr; }

}  // namespace bqx
