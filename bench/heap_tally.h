#ifndef BQX_BENCH_HEAP_TALLY_H
#define BQX_BENCH_HEAP_TALLY_H

// The heap accounting of a benchmark program: every operator new and delete
// of the program counted by the usable size of its block. The replaceable
// allocation functions must be global, so this header is included by one
// file of each program; the tally is the program's own and single-threaded,
// like the library's calls it measures.

#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <new>

namespace bench {

struct HeapTally {
  size_t inUse = 0;
  size_t peak = 0;
  size_t allocations = 0;
};

inline HeapTally& Tally() {
  static HeapTally tally;
  return tally;
}

inline void* CountedAlloc(size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  HeapTally& t = Tally();
  t.inUse += malloc_usable_size(p);
  if (t.inUse > t.peak) t.peak = t.inUse;
  ++t.allocations;
  return p;
}

inline void CountedFree(void* p) {
  if (p == nullptr) return;
  Tally().inUse -= malloc_usable_size(p);
  std::free(p);
}

}  // namespace bench

void* operator new(size_t size) { return bench::CountedAlloc(size); }
void* operator new[](size_t size) { return bench::CountedAlloc(size); }
void operator delete(void* p) noexcept { bench::CountedFree(p); }
void operator delete[](void* p) noexcept { bench::CountedFree(p); }
void operator delete(void* p, size_t) noexcept { bench::CountedFree(p); }
void operator delete[](void* p, size_t) noexcept { bench::CountedFree(p); }

#endif  // BQX_BENCH_HEAP_TALLY_H
