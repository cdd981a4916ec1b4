// A host with an allocator of its own (an allocation tracker): built once
// replacing operator new and delete, once (BQX_REPLACE_MALLOC) replacing
// malloc and its family. Its blocks carry a mark that its frees check, and a
// block of the C library's that reaches its free, or one of its own that
// reaches the C library's, ends the process: every allocation the module
// makes must be freed by the same allocator.
//
//   host_safety_allocator_new MODULE CONFIGURATION MODE
//   host_safety_allocator_malloc MODULE CONFIGURATION MODE
//
// MODE local, global, deepbind: the module loaded with RTLD_LOCAL,
//   RTLD_GLOBAL or RTLD_DEEPBIND (its own dependencies before the host's
//   definitions). Create, every example lookup, a traced lookup of a large
//   record, Destroy, Create again and the unload must all work.

#include <dlfcn.h>
#include <stdlib.h>
#include <sys/mman.h>

#include <atomic>
#include <cstring>
#include <new>
#include <string>

#include "host.h"
#include "support/record_generator.h"

namespace {

// Blocks from one large reservation, never reused: enough for a test.
constexpr size_t kArena = size_t{4} << 30;
constexpr uint64_t kMark = 0x6271782d686f7374ull;
constexpr size_t kHeader = 32;
std::atomic<size_t> arenaUsed{0};
char* arena = nullptr;

void Die(const char* what) {
  host::RawSay({"allocator: ", what});
  _exit(3);
}

void* Allocate(size_t size, size_t alignment = 16) {
  if (arena == nullptr) {
    void* reserved = mmap(nullptr, kArena, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (reserved == MAP_FAILED) Die("no arena");
    arena = static_cast<char*>(reserved);
  }
  if (alignment < 16) alignment = 16;
  const size_t room = kHeader + size + alignment;
  const size_t at = arenaUsed.fetch_add((room + 15) & ~size_t{15});
  if (at + room > kArena) return nullptr;
  uintptr_t user = reinterpret_cast<uintptr_t>(arena + at + kHeader);
  user = (user + alignment - 1) & ~(alignment - 1);
  uint64_t* header = reinterpret_cast<uint64_t*>(user - 16);
  header[0] = kMark;
  header[1] = size;
  return reinterpret_cast<void*>(user);
}

bool Ours(void* block) {
  return block != nullptr && static_cast<char*>(block) > arena && static_cast<char*>(block) < arena + kArena;
}

[[maybe_unused]] size_t SizeOf(void* block) { return static_cast<size_t>(static_cast<uint64_t*>(block)[-1]); }

void Release(void* block, const char* where) {
  if (block == nullptr) return;
  if (!Ours(block) || static_cast<uint64_t*>(block)[-2] != kMark) Die(where);
  static_cast<uint64_t*>(block)[-2] = 0;  // a second free is caught too
}

}  // namespace

#ifdef BQX_REPLACE_MALLOC
extern "C" {
__attribute__((visibility("default"))) void* malloc(size_t size) { return Allocate(size); }
__attribute__((visibility("default"))) void free(void* block) {
  Release(block, "free() of a block that malloc() of this host did not give");
}
__attribute__((visibility("default"))) void* calloc(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  void* block = Allocate(count * size);
  if (block != nullptr) std::memset(block, 0, count * size);
  return block;
}
__attribute__((visibility("default"))) void* realloc(void* block, size_t size) {
  if (block == nullptr) return Allocate(size);
  if (!Ours(block)) Die("realloc() of a block that malloc() of this host did not give");
  void* moved = Allocate(size);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, block, SizeOf(block) < size ? SizeOf(block) : size);
  Release(block, "realloc()");
  return moved;
}
__attribute__((visibility("default"))) void* memalign(size_t alignment, size_t size) {
  return Allocate(size, alignment);
}
__attribute__((visibility("default"))) void* aligned_alloc(size_t alignment, size_t size) {
  return Allocate(size, alignment);
}
__attribute__((visibility("default"))) int posix_memalign(void** out, size_t alignment, size_t size) {
  *out = Allocate(size, alignment);
  return *out != nullptr ? 0 : ENOMEM;
}
__attribute__((visibility("default"))) size_t malloc_usable_size(void* block) { return block ? SizeOf(block) : 0; }
}
#else
void* operator new(size_t size) {
  void* block = Allocate(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* block) noexcept {
  Release(block, "operator delete of a block this host's new did not give");
}
void operator delete[](void* block) noexcept { operator delete(block); }
void operator delete(void* block, size_t) noexcept { operator delete(block); }
void operator delete[](void* block, size_t) noexcept { operator delete(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { operator delete(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { operator delete(block); }
#endif

namespace {

namespace fs = host::fs;

int Run(const host::Args& args) {
  int mode = 0;
  if (args.mode == "local") {
    mode = RTLD_NOW | RTLD_LOCAL;
  } else if (args.mode == "global") {
    mode = RTLD_NOW | RTLD_GLOBAL;
  } else if (args.mode == "deepbind") {
    mode = RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND;
  } else {
    return host::Fail("unknown mode %s", args.mode.c_str());
  }
  const host::CModuleCopy copy(args.module, args.configuration);
  if (!copy.Problem().empty()) return host::Fail("%s", copy.Problem().c_str());
  const SGeneratedRecord big = GenerateRecord(10, 300 << 10);
  for (int round = 0; round < 3; ++round) {
    // The trace into a file, from the second round on.
    if (round > 0) setenv("BQX_TRACE", (copy.Scratch() / "trace.log").c_str(), 1);
    LoadedModule module(copy.Module().string(), mode);
    if (!module.Ok()) return host::Fail("loading the module: %s", module.error.c_str());
    if (module.create() != 1) return host::Fail("Create did not give 1");
    std::string problem = host::CheckAnswers(module, true);
    if (problem.empty() && host::Ask(module, 10, big.text) != big.answer)
      problem = "the large record's answer was wrong";
    module.destroy();
    if (problem.empty() && module.create() != 1) problem = "the second Create did not give 1";
    if (problem.empty()) problem = host::CheckAnswers(module, true);
    if (!problem.empty()) return host::Fail("round %d: %s", round + 1, problem.c_str());
    if (round != 1) module.destroy();  // round 2 unloads without Destroy
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  host::Args args;
  if (!host::ParseArgs(argc, argv, "local|global|deepbind", args)) return 2;
  host::ReportCrashes();
  return Run(args);
}
