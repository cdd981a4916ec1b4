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
  // In the child of a fork, where the registry was left half changed:
  // forgets it without touching it (it stays where it is, unused); the next
  // call creates a new, empty one.
  static void AbandonInstance();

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

  // The registry's gate. Lookups and changes (Create, Destroy) take their
  // turns in the order they come: a change waits for the lookups inside and
  // for everything that came before it, never for what comes after it, so a
  // stream of lookups cannot hold it off; a lookup waits only for the changes
  // that came before it, so a thread that changes in a loop cannot hold it
  // off either. Lookups that come while no change waits go in at once, side
  // by side.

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

  // Holds the registry for a change while it lives: alone, once the lookups
  // inside and the changes before it are done.
  class CChanging {
   public:
    explicit CChanging(CRouter& router);
    ~CChanging();
    CChanging(const CChanging&) = delete;
    CChanging& operator=(const CChanging&) = delete;

   private:
    friend class CRouter;
    CRouter& router;
    uint64_t turn;          // the changes that came before this one
    int lookupsBehind = 0;  // lookups that came after it, before the next change
  };

  // What waits at the gate now (for tests).
  struct SWaiting {
    int lookups;
    int changes;
  };
  SWaiting Waiting();

  // In the child of a fork (Linux), where the forking thread, inside no
  // call, is the only thread. ChangeInside: whether a Create or Destroy was
  // inside at the fork. StartAnewInChild: true when the registry is whole (no
  // change inside, no lookup inside any object), after its gate is set up
  // anew without the threads that are not there; false when it must be left
  // untouched.
  bool ChangeInside() const { return changing; }
  bool StartAnewInChild();

 private:
  // GetInstance's way when there is no registry yet.
  static CRouter& CreateInstance();

  TIVector<CAlgo> algos;

  platform::CMutex gateMutex;
  platform::CCondition gateOpened;
  int readers = 0;                  // lookups holding the registry, or let in to hold it
  int lookupsWaiting = 0;           // lookups waiting for a change to end
  bool changing = false;            // a change holds it
  uint64_t changesCome = 0;         // changes that came to the gate
  uint64_t changesDone = 0;         // changes that ended
  CChanging* lastChange = nullptr;  // the latest change not ended, if any
};

}  // namespace bqx

#endif  // BQX_INTERFACE_ROUTER_H
