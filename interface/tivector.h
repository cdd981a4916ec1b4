#ifndef BQX_INTERFACE_TIVECTOR_H
#define BQX_INTERFACE_TIVECTOR_H

#include <vector>

// An ordered sequence of pointers that owns the objects they point to.
template <typename T>
class TIVector : public std::vector<T*> {
 public:
  TIVector() = default;
  TIVector(const TIVector&) = delete;
  TIVector& operator=(const TIVector&) = delete;

  virtual ~TIVector() { DeleteAll(); }

  // Deletes every object, in order, and empties the sequence.
  void DeleteAll() {
    for (T*& element : *this) {
      delete element;
      element = nullptr;
    }
    this->clear();
  }
};

#endif  // BQX_INTERFACE_TIVECTOR_H
