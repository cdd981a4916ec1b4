#ifndef BQX_INTERFACE_ROUTER_H
#define BQX_INTERFACE_ROUTER_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/algo.h"
#include "interface/tivector.h"

// The registry of algorithm objects. It owns each object from Add to Clear
// or its own destruction; lookups hand out borrowed pointers.
class CRouter {
 public:
  // The process-wide registry, created empty on the first call and destroyed
  // at unload.
  static CRouter& GetInstance();

  CRouter() = default;
  CRouter(const CRouter&) = delete;
  CRouter& operator=(const CRouter&) = delete;
  ~CRouter() { Clear(); }

  // Appends algo behind all others and takes ownership. A null algo is
  // ignored.
  void Add(std::unique_ptr<CAlgo> algo);

  // The first registered object with this algorithm ID, or null.
  CAlgo* FindAlgo(int32_t algoId) const;

  // Deletes every registered object.
  void Clear();

  size_t Count() const { return algos.size(); }
  CAlgo* At(size_t index) const { return algos[index]; }

 private:
  TIVector<CAlgo> algos;
};

#endif  // BQX_INTERFACE_ROUTER_H
