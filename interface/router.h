#ifndef BQX_INTERFACE_ROUTER_H
#define BQX_INTERFACE_ROUTER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/algo.h"
#include "interface/tivector.h"
#include "platform/platform.h"
#include "platform/process_wide.h"

namespace bqx {

// The registry of algorithm objects. It owns each object from Add to Clear
// or its own destruction; lookups hand out borrowed pointers. The registry's
// own operations are not synchronised: callers from several threads hold a
// CReading or a CChanging around them.
class CRouter {
 public:
  // The process-wide registry, created empty on the first call and freed by
  // ReleaseInstance when the module is unloaded.
  static CRouter& GetInstance() {
    CRouter* const current = platform::TProcessWide<CRouter>::Current();
    return current != nullptr ? *current : CreateInstance();
  }
  // Frees the process-wide registry and every object in it. Only the module's
  // unload calls it, once no call is inside the library any more.
  static void ReleaseInstance();

  CRouter() = default;
  CRouter(const CRouter&) = delete;
  CRouter& operator=(const CRouter&) = delete;
  ~CRouter() { Clear(); }

  // Appends algo behind all others and takes ownership. A null algo is
  // ignored.
  void Add(std::unique_ptr<CAlgo> algo);

  // Takes over every object of built (a configuration load's objects),
  // behind all of this registry's, in their order, leaving built empty. All
  // or nothing: when memory runs out, throws std::bad_alloc with both
  // unchanged.
  void TakeAll(std::vector<std::unique_ptr<CAlgo>>& built);

  // The first registered object with this algorithm ID, or null.
  CAlgo* FindAlgo(int32_t algoId) const;

  // Deletes every registered object.
  void Clear();

  size_t Count() const { return algos.size(); }
  CAlgo* At(size_t index) const { return algos[index]; }

  // Holds the registry for a lookup while it lives: any number of lookups at
  // once, never while it changes.
  class CReading {
   public:
    explicit CReading(CRouter& router);
    ~CReading();
    CReading(const CReading&) = delete;
    CReading& operator=(const CReading&) = delete;

   private:
    CRouter& router;
  };

  // Holds the registry for a change (Create, Destroy) while it lives: alone,
  // once the lookups already running are done. Lookups that arrive meanwhile
  // wait for the change, so a stream of them cannot hold it off.
  class CChanging {
   public:
    explicit CChanging(CRouter& router);
    ~CChanging();
    CChanging(const CChanging&) = delete;
    CChanging& operator=(const CChanging&) = delete;

   private:
    CRouter& router;
  };

  // Around a fork of the process (Linux): HoldForFork, in the forking
  // thread, takes the registry as a change does, once the calls inside are
  // done, and holds its lock and every object's lookup lock, so that the
  // child gets them whole. ReleaseAfterFork gives them up again; in the child,
  // where the forking thread is the only one, whoever waited in the parent is
  // forgotten.
  void HoldForFork();
  void ReleaseAfterFork(bool child);

 private:
  // GetInstance's way when there is no registry yet.
  static CRouter& CreateInstance();

  TIVector<CAlgo> algos;

  platform::CMutex gateMutex;
  platform::CCondition gateOpened;
  int readers = 0;         // lookups holding the registry
  bool changing = false;   // a change holds it
  int changesWaiting = 0;  // changes waiting for the lookups to finish
};

}  // namespace bqx

#endif  // BQX_INTERFACE_ROUTER_H
