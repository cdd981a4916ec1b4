#ifndef BQX_INTERFACE_TIVECTOR_H
#define BQX_INTERFACE_TIVECTOR_H

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace bqx {

// An ordered sequence that owns the objects it holds: each one from Add (or
// TakeAll) until DeleteAll or the sequence's own end. It hands out borrowed
// pointers only.
template <typename T>
class TIVector {
 public:
  using SElements = std::vector<std::unique_ptr<T>>;

  TIVector() = default;
  TIVector(const TIVector&) = delete;
  TIVector& operator=(const TIVector&) = delete;
  ~TIVector() { DeleteAll(); }

  // Appends element behind all others. When memory runs out, throws
  // std::bad_alloc and the element is deleted.
  void Add(std::unique_ptr<T> element) { elements.push_back(std::move(element)); }

  // Moves every element of others behind all of these, in their order,
  // leaving others empty. When memory runs out, throws std::bad_alloc with
  // both unchanged.
  void TakeAll(SElements& others) {
    elements.reserve(elements.size() + others.size());
    // Past the reservation nothing can fail.
    for (std::unique_ptr<T>& element : others) elements.push_back(std::move(element));
    others.clear();
  }

  // Deletes every object, in order, and empties the sequence.
  void DeleteAll() {
    for (std::unique_ptr<T>& element : elements) element.reset();
    elements.clear();
  }

  size_t size() const { return elements.size(); }
  bool empty() const { return elements.empty(); }
  T* operator[](size_t index) const { return elements[index].get(); }
  typename SElements::const_iterator begin() const { return elements.begin(); }
  typename SElements::const_iterator end() const { return elements.end(); }

 private:
  SElements elements;
};

}  // namespace bqx

#endif  // BQX_INTERFACE_TIVECTOR_H
