#include "interface/lifetime.h"

#include <atomic>
#include <cstdint>
#include <exception>

#include "interface/router.h"
#include "platform/module_events.h"
#include "platform/platform.h"
#include "trace/debug.h"

namespace bqx {
namespace {

// The calls inside the library, with two flags on top: the module is being
// unloaded (no call is admitted any more), and the objects must stay in memory
// (the process is ending). Trivially destructible, so it is valid until the
// module's memory goes.
std::atomic<uint32_t> calls{0};
constexpr uint32_t kClosed = 1u << 31;
constexpr uint32_t kKeepMemory = 1u << 30;
constexpr uint32_t kCountMask = kKeepMemory - 1;

// Set by whoever frees the objects, so that it happens once.
std::atomic<bool> released{false};

// Frees both objects; the last call out after the unload, or the unload
// itself when no call is inside, gets here.
void Release() {
  if (released.exchange(true)) return;
  CRouter::ReleaseInstance();
  C_Debug::ReleaseInstance();
}

void Leave() {
  const uint32_t before = calls.fetch_sub(1);
  if ((before & (kClosed | kKeepMemory | kCountMask)) == (kClosed | 1)) Release();
}

}  // namespace

CLibraryCall::CLibraryCall() : admitted(true) {
  // At the end of the process a stopped thread may hold any lock.
  if (platform::ProcessEnding()) {
    admitted = false;
    return;
  }
  if ((calls.fetch_add(1) & kClosed) != 0) {
    Leave();
    admitted = false;
  }
}

CLibraryCall::~CLibraryCall() {
  if (admitted) Leave();
}

bool ForgetCallsInChild() {
  const uint32_t now = calls.load();
  if ((now & kClosed) != 0) return false;
  calls.store(now & ~kCountMask);
  return true;
}

namespace platform {

// The trace setting is read as the module loads, before any call. Out of
// memory here only leaves the channel to be created by the first call.
void ModuleLoaded() {
  try {
    C_Debug::GetInstance();
  } catch (...) {
  }
}

void ModuleUnloading(bool processExit) {
  const uint32_t before = calls.fetch_or(processExit ? kClosed | kKeepMemory : kClosed);
  if (!processExit && (before & kCountMask) == 0) Release();
}

}  // namespace platform

}  // namespace bqx
