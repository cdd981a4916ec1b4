#include "algorithms/cnh_algo.h"

#include "trace/debug.h"

CCNHAlgo::CCNHAlgo(int32_t id) : CAlgo(id) {}

bool CCNHAlgo::FindVariant(const char* data, int32_t len, char*, int32_t*) {
  // The answer buffer is neither read nor written.
  if (!BuildEcuDatas(data, len)) C_Debug::GetInstance().Print("CAlgo::BuildEcuDatas NOK \n");
  return false;
}

SEcuVariant* CCNHAlgo::SelectVariant() { return nullptr; }
