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
// the front (two fields, one SParam of two words); the candidates' entries
// wait at the back (three fields: ID, name and number of parameters, three
// words: ID, name and where the parameters begin), last one first, below the
// three words kept for the entry that ends the list. Once the parse ends,
// Entries turns them into the candidate list in place: each candidate costs
// no more than the fields it was read from. A record that yields more fields
// than it was sized for (a malformed one, or one sized by an estimate) makes
// the block grow.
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
  size_t HeaderCount() const { return (words - kEndWords - back) / 3; }

  // The block was sized by an estimate for the len bytes at text: the first
  // time it runs out of room, it grows to what it holds and what the text
  // after the field being added can still yield (one field more than its
  // "|", if well-formed), a header read and not yet added included.
  void Estimated(const char* text, size_t len) {
    record = text;
    recordLen = len;
  }

  void AddParam(uint32_t name, uint32_t value) {
    if (front + 2 > back) Grow(value);
    new (At(front)) SParam{name, value};
    front += 2;
  }
  // Forgets the parameters from index first on (a candidate cut short).
  void DropParamsFrom(size_t first) { front = 2 * first; }

  // A candidate whose parameters begin at index firstParam; those of the
  // next one begin where its own end.
  void AddHeader(int32_t id, uint32_t name, uint32_t firstParam) {
    if (front + 3 > back) Grow(name);
    back -= 3;
    new (At(back)) SEcuVariant{firstParam, id, name};
  }
  // The k-th header in the order they were added (before Entries).
  const SEcuVariant& Header(size_t k) const {
    return *reinterpret_cast<const SEcuVariant*>(At(words - kEndWords - 3 * (k + 1)));
  }

  // The headers as a candidate list in the order they were added, followed
  // by the entry that ends the last one's parameters; in the block itself.
  SEcuVariant* Entries() {
    auto* const first = reinterpret_cast<SEcuVariant*>(At(back));
    const size_t n = HeaderCount();
    for (size_t i = 0, j = n; i + 1 < j; ++i, --j) std::swap(first[i], first[j - 1]);
    new (At(words - kEndWords)) SEcuVariant{static_cast<uint32_t>(ParamCount()), -1, 0};
    return first;
  }

  const SParam* Params() const { return reinterpret_cast<const SParam*>(storage.get()); }
  // The storage and its size in bytes.
  std::unique_ptr<unsigned char[]> Release(size_t& bytes) {
    bytes = 4 * words;
    return std::move(storage);
  }

 private:
  // The words of the entry that ends the list.
  static constexpr size_t kEndWords = 3;

  // A well-formed record yields no more fields than it has "|" after the
  // count, two fewer than fields: room for the end entry is left over.
  static size_t Words(size_t fields) { return fields / 2 * 2 + 4; }

  unsigned char* At(size_t word) const { return storage.get() + 4 * word; }

  void Reset(size_t count) {
    words = count;
    front = 0;
    back = count - kEndWords;
  }

  void Allocate(size_t count) {
    storage.reset(new unsigned char[4 * count]);
    Reset(count);
  }

  // Room for more, once the field at offset is read: after an estimate, for
  // what the rest can yield; else twice the words.
  void Grow(uint32_t offset) {
    const size_t tail = words - back;
    size_t count = 2 * words;
    if (record != nullptr) {
      count = front + tail + 8 + CountBars(record + offset, recordLen - offset) + 1;
      record = nullptr;
    }
    std::unique_ptr<unsigned char[]> bigger(new unsigned char[4 * count]);
    std::memcpy(bigger.get(), storage.get(), 4 * front);
    std::memcpy(bigger.get() + 4 * (count - tail), At(back), 4 * tail);
    storage = std::move(bigger);
    words = count;
    back = count - tail;
  }

  const char* record = nullptr;  // after an estimate, until the first growth
  size_t recordLen = 0;
  std::unique_ptr<unsigned char[]> storage;
  size_t words = 0;
  size_t front = 0;  // words used by parameters
  size_t back = 0;   // where the headers begin, below the end entry's words
};

}  // namespace bqx

#endif  // BQX_CORE_EXPECTED_BLOCK_H
