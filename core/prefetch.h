#ifndef BQX_CORE_PREFETCH_H
#define BQX_CORE_PREFETCH_H

namespace bqx {

// A hint to start loading the memory at p into the cache, for loops that
// visit objects scattered through memory in an order known ahead. Has no
// effect on results; p may be null.
inline void Prefetch(const void* p) {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(p);
#else
  (void)p;
#endif
}

}  // namespace bqx

#endif  // BQX_CORE_PREFETCH_H
