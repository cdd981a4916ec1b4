#include "interface/lifetime.h"
#include "interface/router.h"
#include "platform/platform.h"
#include "trace/debug.h"

// A fork copies only the forking thread. A lock that another thread held at
// that moment would stay held in the child for ever, and an object it was
// changing would stay half changed. So the forking thread first waits for the
// calls inside the library to be done (as Create does) and takes every lock
// of the library; the parent and the child each give them up after the fork,
// and the child forgets the threads that are not there.

namespace bqx {
namespace {

// Whether this thread holds the library for its fork (a fork that came while
// the module was being unloaded holds nothing).
thread_local bool holding = false;

}  // namespace

namespace platform {

void ProcessForking() {
  if (!EnterForFork()) return;
  try {
    CRouter& router = CRouter::GetInstance();
    C_Debug& trace = C_Debug::GetInstance();
    router.HoldForFork();
    trace.HoldForFork();
    holding = true;
  } catch (...) {
    // No memory for a first registry or channel: nothing is held, and
    // nothing was inside either.
    LeaveAfterFork(false);
  }
}

void ProcessForked(bool child) {
  if (!holding) return;
  holding = false;
  C_Debug::GetInstance().ReleaseAfterFork();
  CRouter::GetInstance().ReleaseAfterFork(child);
  LeaveAfterFork(child);
}

}  // namespace platform

}  // namespace bqx
