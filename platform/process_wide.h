#ifndef BQX_PLATFORM_PROCESS_WIDE_H
#define BQX_PLATFORM_PROCESS_WIDE_H

#include <atomic>
#include <memory>

namespace bqx::platform {

// The owner of the one process-wide object of type T (the registry, the
// trace channel). Get creates it on first use, and first calls from several
// threads create one between them; Release frees it, and only the module's
// unload calls that, once no call is inside the library any more. The owner
// is a plain atomic pointer, constant-initialised, so nothing is destroyed
// behind the library's back at exit.
template <typename T>
class TProcessWide {
 public:
  // The object, made by create() (which gives a new T) if there is none yet.
  // Throws std::bad_alloc when memory runs out.
  template <typename Create>
  static T& Get(Create create) {
    T* current = instance.load(std::memory_order_acquire);
    if (current != nullptr) return *current;
    std::unique_ptr<T> created(create());
    if (instance.compare_exchange_strong(current, created.get(), std::memory_order_acq_rel)) {
      return *created.release();
    }
    return *current;  // another thread was first; its object is the one
  }

  // The object, or null when there is none yet (or no more).
  static T* Current() { return instance.load(std::memory_order_acquire); }

  static void Release() { delete instance.exchange(nullptr, std::memory_order_acq_rel); }

  // In the child of a fork, for an object another thread was changing at
  // the fork: forgets it without touching it, so that the next Get creates a
  // new one. The old one is kept in sight (of a leak checker) but never used.
  static void Abandon() { abandoned.store(instance.exchange(nullptr, std::memory_order_acq_rel)); }

 private:
  static inline std::atomic<T*> instance{nullptr};
  static inline std::atomic<T*> abandoned{nullptr};
};

}  // namespace bqx::platform

#endif  // BQX_PLATFORM_PROCESS_WIDE_H
