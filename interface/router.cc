#include "interface/router.h"

#include <new>
#include <utility>

#include "platform/process_wide.h"

namespace bqx {

CRouter& CRouter::CreateInstance() {
  return platform::TProcessWide<CRouter>::Get([] { return new CRouter(); });
}

void CRouter::ReleaseInstance() { platform::TProcessWide<CRouter>::Release(); }

void CRouter::AbandonInstance() { platform::TProcessWide<CRouter>::Abandon(); }

void CRouter::Add(std::unique_ptr<CAlgo> algo) {
  if (algo) algos.Add(std::move(algo));
}

void CRouter::TakeAll(std::vector<std::unique_ptr<CAlgo>>& built) { algos.TakeAll(built); }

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
  if (router.lastChange == nullptr) {
    ++router.readers;
    return;
  }
  // A change holds the registry or waits for it: this lookup goes in when
  // the latest of them ends, before any change that comes after it (that
  // change counts it in for the lookup, which may not run at once).
  ++router.lastChange->lookupsBehind;
  ++router.lookupsWaiting;
  const uint64_t after = router.lastChange->turn + 1;
  while (router.changesDone < after) router.gateOpened.Wait(router.gateMutex);
  --router.lookupsWaiting;
}

CRouter::CReading::~CReading() {
  platform::CLocked lock(router.gateMutex);
  // Only a change waits for the lookups to end (a lookup that waits, waits
  // for a change, and is woken when that one ends).
  if (--router.readers == 0 && router.changesCome != router.changesDone) router.gateOpened.NotifyAll();
}

CRouter::CChanging::CChanging(CRouter& router) : router(router) {
  platform::CLocked lock(router.gateMutex);
  turn = router.changesCome++;
  router.lastChange = this;
  while (router.changesDone != turn || router.readers != 0) router.gateOpened.Wait(router.gateMutex);
  router.changing = true;
}

CRouter::CChanging::~CChanging() {
  platform::CLocked lock(router.gateMutex);
  router.changing = false;
  // The lookups that came while this change waited or ran go in now, ahead
  // of the next change.
  router.readers += lookupsBehind;
  ++router.changesDone;
  if (router.lastChange == this) router.lastChange = nullptr;
  router.gateOpened.NotifyAll();
}

CRouter::SWaiting CRouter::Waiting() {
  platform::CLocked lock(gateMutex);
  return SWaiting{lookupsWaiting, static_cast<int>(changesCome - changesDone) - (changing ? 1 : 0)};
}

bool CRouter::StartAnewInChild() {
  // The objects stay as they are while no change is inside; one whose lookup
  // lock is held was inside a lookup, its parsed lists half written.
  if (changing) return false;
  for (const std::unique_ptr<CAlgo>& algo : algos) {
    if (!algo->LookupMutex().TryLock()) return false;
    algo->LookupMutex().Unlock();
  }
  // The gate's lock may be held, and its condition counts waiters, by threads
  // that are not in the child (the condition's destructor would wait for
  // them): both start anew, as do the counts.
  new (&gateMutex) platform::CMutex();
  new (&gateOpened) platform::CCondition();
  readers = 0;
  lookupsWaiting = 0;
  changesCome = 0;
  changesDone = 0;
  lastChange = nullptr;
  return true;
}

}  // namespace bqx
