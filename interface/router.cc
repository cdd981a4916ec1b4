#include "interface/router.h"

CRouter& CRouter::GetInstance() {
  // Function-local owner: created on first use, destroyed at unload.
  static std::unique_ptr<CRouter> instance;
  if (!instance) instance.reset(new CRouter());
  return *instance;
}

void CRouter::Add(std::unique_ptr<CAlgo> algo) {
  if (!algo) return;
  // The sequence takes the pointer before the owner lets go, so a failing
  // append still deletes the object.
  algos.push_back(algo.get());
  algo.release();
}

CAlgo* CRouter::FindAlgo(int32_t algoId) const {
  for (CAlgo* algo : algos) {
    if (algo->GetAlgoId() == algoId) return algo;
  }
  return nullptr;
}

void CRouter::Clear() {
  if (!algos.empty()) algos.DeleteAll();
}
