#include "interface/router.h"

#include <new>
#include <utility>

#include "platform/process_wide.h"

namespace bqx {

CRouter& CRouter::CreateInstance() {
  return platform::TProcessWide<CRouter>::Get([] { return new CRouter(); });
}

void CRouter::ReleaseInstance() { platform::TProcessWide<CRouter>::Release(); }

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
  // Only a change waits for the lookups to end (a lookup that waits, waits
  // for a change, and is woken when that one ends).
  if (--router.readers == 0 && router.changesWaiting != 0) router.gateOpened.NotifyAll();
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

}  // namespace bqx
