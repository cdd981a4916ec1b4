#include "interface/router.h"

#include <atomic>
#include <new>
#include <utility>

namespace {

// The registry's owner. A plain atomic pointer: nothing is destroyed behind
// the library's back at exit, and first calls from several threads create one
// registry between them.
std::atomic<CRouter*> instance{nullptr};

}  // namespace

CRouter& CRouter::GetInstance() {
  CRouter* current = instance.load(std::memory_order_acquire);
  if (current != nullptr) return *current;
  std::unique_ptr<CRouter> created(new CRouter());
  if (instance.compare_exchange_strong(current, created.get(), std::memory_order_acq_rel)) {
    return *created.release();
  }
  return *current;  // another thread was first; its registry is the one
}

void CRouter::ReleaseInstance() { delete instance.exchange(nullptr, std::memory_order_acq_rel); }

void CRouter::Add(std::unique_ptr<CAlgo> algo) {
  if (algo) algos.Add(std::move(algo));
}

void CRouter::TakeAll(std::vector<std::unique_ptr<CAlgo>>& built) {
  algos.TakeAll(built);
}

CAlgo* CRouter::FindAlgo(int32_t algoId) const {
  for (const std::unique_ptr<CAlgo>& algo : algos) {
    if (algo->GetAlgoId() == algoId) return algo.get();
  }
  return nullptr;
}

void CRouter::Clear() {
  if (!algos.empty()) algos.DeleteAll();
}

CRouter::CReading::CReading(CRouter& router) : router(router) {
  platform::CLocked lock(router.gateMutex);
  while (router.changing || router.changesWaiting != 0) router.gateOpened.Wait(router.gateMutex);
  ++router.readers;
}

CRouter::CReading::~CReading() {
  platform::CLocked lock(router.gateMutex);
  if (--router.readers == 0) router.gateOpened.NotifyAll();
}

CRouter::CChanging::CChanging(CRouter& router) : router(router) {
  platform::CLocked lock(router.gateMutex);
  ++router.changesWaiting;
  while (router.changing || router.readers != 0) router.gateOpened.Wait(router.gateMutex);
  --router.changesWaiting;
  router.changing = true;
}

CRouter::CChanging::~CChanging() {
  platform::CLocked lock(router.gateMutex);
  router.changing = false;
  router.gateOpened.NotifyAll();
}

void CRouter::HoldForFork() {
  gateMutex.Lock();
  ++changesWaiting;
  while (changing || readers != 0) gateOpened.Wait(gateMutex);
  --changesWaiting;
  changing = true;
  // No lookup is inside now: each lookup lock is free, and taken at once.
  for (const std::unique_ptr<CAlgo>& algo : algos) algo->LookupMutex().Lock();
}

void CRouter::ReleaseAfterFork(bool child) {
  for (const std::unique_ptr<CAlgo>& algo : algos) algo->LookupMutex().Unlock();
  changing = false;
  if (child) {
    // The threads that waited at the gate are not in the child; the
    // condition still counts them, so it starts anew (its destructor would
    // wait for them).
    readers = 0;
    changesWaiting = 0;
    new (&gateOpened) platform::CCondition();
  } else {
    gateOpened.NotifyAll();
  }
  gateMutex.Unlock();
}
