#include "interface/lifetime.h"
#include "interface/router.h"
#include "platform/module_events.h"
#include "platform/process_wide.h"
#include "trace/debug.h"

// A fork copies only the forking thread, and the memory as it was at that
// moment: a lock that another thread held stays held in the child for ever,
// and an object it was changing stays half changed. Nothing is waited for or
// taken before the fork: the host's own fork handlers may hold what a thread
// inside a call needs (its allocator's lock, say), in whatever order they
// were registered. The child looks at what it got instead. The registry goes
// on as it is when no Create or Destroy was inside and no lookup inside any
// of its objects; the trace channel when no write was under way and no
// Create (which configures it) was inside. Otherwise each is left where it
// is, untouched, and the next call creates a new one: the registry empty, as
// before any Create.

namespace bqx {
namespace platform {

void ProcessForkedChild() {
  if (!ForgetCallsInChild()) return;
  bool changeInside = false;
  if (CRouter* router = TProcessWide<CRouter>::Current()) {
    changeInside = router->ChangeInside();
    if (!router->StartAnewInChild()) CRouter::AbandonInstance();
  }
  if (C_Debug* trace = TProcessWide<C_Debug>::Current()) {
    if (changeInside || !trace->WholeInChild()) C_Debug::AbandonInstance();
  }
}

}  // namespace platform
}  // namespace bqx
