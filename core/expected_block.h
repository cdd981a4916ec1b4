#ifndef BQX_CORE_EXPECTED_BLOCK_H
#define BQX_CORE_EXPECTED_BLOCK_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "core/host_record.h"

namespace bqx {

// Where the parser keeps the expected parameters while it reads: one block
// sized for every field the record can still yield. Parameters fill it from
// the front (two fields, one SParam of two words); the candidates' headers
// wait at the back (three fields: ID, name and number of parameters, three
// words) until their number is known and they can be moved into a list of
// exactly that size. A record that yields more fields than it was sized for
// (only a malformed one can) makes the block grow.
class CExpectedBlock {
 public:
  explicit CExpectedBlock(size_t fields) { Allocate(Words(fields)); }
  // Reuses kept storage of keptBytes when it is large enough.
  CExpectedBlock(size_t fields, std::unique_ptr<unsigned char[]> kept, size_t keptBytes) {
    const size_t words = Words(fields);
    if (kept != nullptr && keptBytes / 4 >= words) {
      storage = std::move(kept);
      Reset(keptBytes / 4);
    } else {
      kept.reset();
      Allocate(words);
    }
  }

  size_t ParamCount() const { return front / 2; }
  size_t HeaderCount() const { return (words - back) / 3; }

  void AddParam(uint32_t name, uint32_t value) {
    if (front + 2 > back) Grow();
    new (At(front)) SParam{name, value};
    front += 2;
  }
  // Forgets the parameters from index first on (a candidate cut short).
  void DropParamsFrom(size_t first) { front = 2 * first; }

  void AddHeader(int32_t id, uint32_t name, uint32_t count) {
    if (front + 3 > back) Grow();
    back -= 3;
    const uint32_t header[3] = {static_cast<uint32_t>(id), name, count};
    std::memcpy(At(back), header, sizeof header);
  }
  // The k-th header in the order they were added.
  void Header(size_t k, int32_t& id, uint32_t& name, uint32_t& count) const {
    uint32_t header[3];
    std::memcpy(header, At(words - 3 * (k + 1)), sizeof header);
    id = static_cast<int32_t>(header[0]);
    name = header[1];
    count = header[2];
  }

  const SParam* Params() const { return reinterpret_cast<const SParam*>(storage.get()); }
  // The storage and its size in bytes.
  std::unique_ptr<unsigned char[]> Release(size_t& bytes) {
    bytes = 4 * words;
    return std::move(storage);
  }

 private:
  static size_t Words(size_t fields) { return fields / 2 * 2 + 4; }

  unsigned char* At(size_t word) const { return storage.get() + 4 * word; }

  void Reset(size_t count) {
    words = count;
    front = 0;
    back = count;
  }

  void Allocate(size_t count) {
    storage.reset(new unsigned char[4 * count]);
    Reset(count);
  }

  void Grow() {
    CExpectedBlock bigger(2 * words);
    std::memcpy(bigger.storage.get(), storage.get(), 4 * front);
    const size_t tail = words - back;
    std::memcpy(bigger.At(bigger.words - tail), At(back), 4 * tail);
    bigger.front = front;
    bigger.back = bigger.words - tail;
    *this = std::move(bigger);
  }

  std::unique_ptr<unsigned char[]> storage;
  size_t words = 0;
  size_t front = 0;  // words used by parameters
  size_t back = 0;   // where the headers begin
};

}  // namespace bqx

#endif  // BQX_CORE_EXPECTED_BLOCK_H
