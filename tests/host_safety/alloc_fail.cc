// A host that runs out of memory inside the library's calls. This
// executable defines malloc, calloc, realloc and free, so that every
// allocation of the process (the module's, the C++ runtime's, the C
// library's own) comes here; while a flag set around one call is on, the Nth
// allocation fails. N runs from 1 until a call completes without reaching it.
//
//   host_safety_alloc MODULE CONFIGURATION MODE
//
// MODE create: a Create whose Nth allocation fails registers all of its
//   objects or none. After Destroy it gives 0 and nothing answers, or 1 and
//   every configured algorithm answers exactly (ID 2 never does); with an
//   earlier Create's objects in place it gives 1 and every answer is exact.
//   In every case a later Destroy empties the registry and a Create without
//   failure gives the whole configuration back.
// MODE lookup: a lookup whose Nth allocation fails gives no answer or the
//   exact one, and the same lookup then, without failure, the exact answer.
//
// Not for sanitizer builds, whose runtimes own the allocation functions.

#include <dlfcn.h>
#include <errno.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "host.h"
#include "support/record_generator.h"

// ---- The allocation functions of the process ----------------------------

namespace {

using MallocFn = void* (*)(size_t);
using CallocFn = void* (*)(size_t, size_t);
using ReallocFn = void* (*)(void*, size_t);
using FreeFn = void (*)(void*);

// The C library's own functions, found at the first allocation. While
// dlsym looks them up, its own allocations come from a small static arena.
MallocFn realMalloc = nullptr;
CallocFn realCalloc = nullptr;
ReallocFn realRealloc = nullptr;
FreeFn realFree = nullptr;
bool resolving = false;
alignas(std::max_align_t) char arena[1 << 16];  // zero, and never reused: calloc may take from it
size_t arenaUsed = 0;

void* FromArena(size_t size) {
  size = (size + alignof(std::max_align_t) - 1) & ~(alignof(std::max_align_t) - 1);
  if (size > sizeof arena - arenaUsed) return nullptr;
  void* block = arena + arenaUsed;
  arenaUsed += size;
  return block;
}

bool InArena(const void* block) {
  const char* p = static_cast<const char*>(block);
  return p >= arena && p < arena + sizeof arena;
}

bool Resolve() {
  if (realFree != nullptr) return true;
  if (resolving) return false;
  resolving = true;
  realMalloc = reinterpret_cast<MallocFn>(dlsym(RTLD_NEXT, "malloc"));
  realCalloc = reinterpret_cast<CallocFn>(dlsym(RTLD_NEXT, "calloc"));
  realRealloc = reinterpret_cast<ReallocFn>(dlsym(RTLD_NEXT, "realloc"));
  realFree = reinterpret_cast<FreeFn>(dlsym(RTLD_NEXT, "free"));
  resolving = false;
  return realFree != nullptr;
}

// The failure to inject: while armed, allocation number failAt fails.
// The host calls the library from one thread only.
bool armed = false;
long failAt = 0;
long counted = 0;
bool hit = false;

bool Fails() {
  if (!armed) return false;
  if (++counted != failAt) return false;
  hit = true;
  errno = ENOMEM;
  return true;
}

}  // namespace

extern "C" void* malloc(size_t size) noexcept {
  if (!Resolve()) return FromArena(size);
  return Fails() ? nullptr : realMalloc(size);
}

extern "C" void* calloc(size_t count, size_t size) noexcept {
  if (!Resolve()) return size != 0 && count > (sizeof arena) / size ? nullptr : FromArena(count * size);
  return Fails() ? nullptr : realCalloc(count, size);
}

extern "C" void* realloc(void* block, size_t size) noexcept {
  if (!Resolve()) return nullptr;
  if (Fails()) return nullptr;
  if (InArena(block)) {
    void* moved = realMalloc(size);
    const size_t available = static_cast<size_t>(arena + sizeof arena - static_cast<char*>(block));
    if (moved != nullptr) std::memcpy(moved, block, size < available ? size : available);
    return moved;
  }
  return realRealloc(block, size);
}

extern "C" void free(void* block) noexcept {
  if (block == nullptr || InArena(block)) return;
  if (Resolve()) realFree(block);
}

// ---- The host -------------------------------------------------------------

namespace {

// Runs call with allocation n failing; true if the call reached allocation n.
template <typename Call>
bool FailingAt(long n, Call call) {
  counted = 0;
  failAt = n;
  hit = false;
  armed = true;
  call();
  armed = false;
  return hit;
}

constexpr long kMaxAllocations = 1000000;

// After one Create with a failure: the registry is whole or as it was.
std::string CheckCreateFailure(const LoadedModule& module, long n, bool earlier) {
  int32_t created = -1;
  const bool reached = FailingAt(n, [&] { created = module.create(); });
  std::string problem;
  if (earlier && created != 1) {
    problem = "with an earlier Create's objects in place, Create gave " + std::to_string(created);
  } else if (created != 0 && created != 1) {
    problem = "Create gave " + std::to_string(created);
  } else if (std::string wrong = host::CheckAnswers(module, created == 1); !wrong.empty()) {
    problem = "Create gave " + std::to_string(created) + ", then " + wrong;
  }
  if (problem.empty()) {
    module.destroy();
    if (std::string wrong = host::CheckAnswers(module, false); !wrong.empty()) {
      problem = "after Destroy, " + wrong;
    } else if (module.create() != 1) {
      problem = "the next Create without failure did not give 1";
    } else if (std::string lost = host::CheckAnswers(module, true); !lost.empty()) {
      problem = "after the next Create without failure, " + lost;
    }
  }
  if (!problem.empty()) {
    return "allocation " + std::to_string(n) + " of a Create failing" +
           (earlier ? " (earlier objects in place): " : ": ") + problem;
  }
  return reached ? std::string() : "done";
}

int Create(const LoadedModule& module) {
  for (bool earlier : {false, true}) {
    long n = 1;
    for (;; ++n) {
      module.destroy();
      if (earlier && module.create() != 1) return host::Fail("Create without failure did not give 1");
      const std::string outcome = CheckCreateFailure(module, n, earlier);
      if (outcome == "done") break;
      if (!outcome.empty()) return host::Fail("%s", outcome.c_str());
      if (n == kMaxAllocations) return host::Fail("Create never completed");
    }
    std::printf("Create %s: %ld allocations, each made to fail in turn\n",
                earlier ? "with earlier objects" : "after Destroy", n - 1);
  }
  return 0;
}

int Lookup(const LoadedModule& module) {
  if (module.create() != 1) return host::Fail("Create did not give 1");
  std::vector<host::Request> requests = host::ExampleRequests();
  for (int32_t algoId : {1, 10, 11, 20}) {
    const SGeneratedRecord record = GenerateRecord(algoId, 4 << 10);
    requests.push_back({algoId, record.text, record.answer});
  }
  for (const host::Request& request : requests) {
    long n = 1;
    for (;; ++n) {
      char out[256];
      int32_t outLen = sizeof out;
      bool found = false;
      const bool reached = FailingAt(n, [&] {
        found = module.findEcuVariant(request.algoId, request.record.data(),
                                      static_cast<int32_t>(request.record.size()), out, &outLen);
      });
      const std::string got = found ? std::string(out, static_cast<size_t>(outLen)) : std::string();
      if (!got.empty() && got != request.answer) {
        return host::Fail("allocation %ld of a lookup of algorithm %d failing: it answered %s, not %s", n,
                          static_cast<int>(request.algoId), got.c_str(), host::Shown(request.answer).c_str());
      }
      const std::string next = host::Ask(module, request.algoId, request.record);
      if (next != request.answer) {
        return host::Fail(
            "after allocation %ld of a lookup of algorithm %d failed, the same lookup answered %s, not %s", n,
            static_cast<int>(request.algoId), host::Shown(next).c_str(), host::Shown(request.answer).c_str());
      }
      if (std::string problem = host::CheckAnswers(module, true); !problem.empty()) {
        return host::Fail("after allocation %ld of a lookup of algorithm %d failed, %s", n,
                          static_cast<int>(request.algoId), problem.c_str());
      }
      if (!reached) break;
      if (n == kMaxAllocations) return host::Fail("a lookup never completed");
    }
    std::printf("lookup of algorithm %d (%zu bytes): %ld allocations, each made to fail in turn\n",
                static_cast<int>(request.algoId), request.record.size(), n - 1);
  }
  module.destroy();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  host::Args args;
  if (!host::ParseArgs(argc, argv, "create|lookup", args)) return 2;
  host::ReportCrashes();
  const host::CModuleCopy copy(args.module, args.configuration);
  if (!copy.Problem().empty()) return host::Fail("%s", copy.Problem().c_str());
  LoadedModule module(copy.Module().string());
  if (!module.Ok()) return host::Fail("loading the module: %s", module.error.c_str());
  if (args.mode == "create") return Create(module);
  if (args.mode == "lookup") return Lookup(module);
  return host::Fail("unknown mode %s", args.mode.c_str());
}
