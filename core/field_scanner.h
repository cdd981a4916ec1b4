#ifndef BQX_CORE_FIELD_SCANNER_H
#define BQX_CORE_FIELD_SCANNER_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace bqx {

// What a scan of one text has found of its zero bytes: none lies in
// [from, at), and at is one (or the text's end). A long field looks for its
// "|" alone and takes a zero byte before it from here: over a text of few or
// no zero bytes, the search for them passes over it about once in all.
struct SZeroSearch {
  size_t from = SIZE_MAX;
  size_t at = 0;
};

// The stops among the eight bytes at p: bit 7 of the lowest byte that is
// zero or "|" is set, and none below it (bytes above may be flagged
// falsely, which does not matter); none is set when no byte is either.
inline uint64_t WordStops(const char* p) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  constexpr uint64_t kBars = 0x7C7C7C7C7C7C7C7Cull;  // "|" in every byte
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  // Byte k of the word is byte k of the text, whatever the byte order.
  const uint64_t word = uint64_t{b[0]} | uint64_t{b[1]} << 8 | uint64_t{b[2]} << 16 | uint64_t{b[3]} << 24 |
                        uint64_t{b[4]} << 32 | uint64_t{b[5]} << 40 | uint64_t{b[6]} << 48 | uint64_t{b[7]} << 56;
  const uint64_t bars = word ^ kBars;
  return (((word - kOnes) & ~word) | ((bars - kOnes) & ~bars)) & kHigh;
}

// The first byte at or after from, among the len bytes at text, that ends a
// field: a "|" or a zero byte; len when there is none. Short fields are
// tested eight bytes at a time in line, longer ones with memchr: a search
// for each byte, or with zeros (kept for the same text) one for the "|".
inline size_t FieldStop(const char* text, size_t len, size_t from, SZeroSearch* zeros = nullptr) {
  for (int words = 0; words < 2 && from + 8 <= len; ++words, from += 8) {
    const uint64_t stops = WordStops(text + from);
    if (stops != 0) return from + static_cast<size_t>(__builtin_ctzll(stops)) / 8;
  }
  if (from + 8 > len) {
    while (from < len && text[from] != '|' && text[from] != '\0') ++from;
    return from;
  }
  // A long field: the next "|", then a zero byte before it, if any.
  const void* bar = std::memchr(text + from, '|', len - from);
  const size_t limit = bar != nullptr ? static_cast<size_t>(static_cast<const char*>(bar) - text) : len;
  if (zeros != nullptr) {
    if (from < zeros->from || from > zeros->at) {
      const void* zero = std::memchr(text + from, '\0', len - from);
      zeros->from = from;
      zeros->at = zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - text) : len;
    }
    return zeros->at < limit ? zeros->at : limit;
  }
  const void* zero = std::memchr(text + from, '\0', limit - from);
  return zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - text) : limit;
}

// The number of "|" among the len bytes at text, tallied in chunks of 32
// bytes in byte counters that cannot overflow, a loop compilers turn into
// vector code.
inline size_t TallyBars(const char* text, size_t len) {
  size_t total = 0;
  size_t i = 0;
  while (len - i >= 32) {
    size_t chunks = (len - i) / 32;
    if (chunks > 255) chunks = 255;
    unsigned char tally[32] = {};
    for (size_t c = 0; c < chunks; ++c, i += 32) {
      for (size_t j = 0; j < 32; ++j) tally[j] = static_cast<unsigned char>(tally[j] + (text[i + j] == '|'));
    }
    for (size_t j = 0; j < 32; ++j) total += tally[j];
  }
  for (; i < len; ++i) total += text[i] == '|';
  return total;
}

// The number of "|" among the len bytes at text. Where they are few (long
// fields), memchr leaps from one to the next; where a piece of the text
// holds more than a handful, the rest of that piece is tallied.
inline size_t CountBars(const char* text, size_t len) {
  constexpr size_t kPiece = 16 * 1024;
  constexpr size_t kLeaps = 4;
  if (len < kPiece) return TallyBars(text, len);
  size_t total = 0;
  for (size_t i = 0; i < len;) {
    const size_t end = len - i > kPiece ? i + kPiece : len;
    size_t p = i;
    size_t leaps = 0;
    for (; leaps < kLeaps; ++leaps) {
      const void* bar = std::memchr(text + p, '|', end - p);
      if (bar == nullptr) break;
      p = static_cast<size_t>(static_cast<const char*>(bar) - text) + 1;
    }
    total += leaps;
    if (leaps == kLeaps) total += TallyBars(text + p, end - p);
    i = end;
  }
  return total;
}

// Cuts the host record (len bytes at text, which it never writes) into its
// "|"-separated fields, one at a time. Fields are read two at a time; after
// each pair the scan restarts at the offset that the two fields' lengths
// give, so a well-formed record yields exactly its fields, and any other text
// what these steps yield on a copy in which the "|" that ends each field read
// is overwritten with a zero: such a "|" ends the text for a scan that meets
// it. Every field handed out points into text.
class CFieldScanner {
 public:
  CFieldScanner(const char* text, size_t len) : text(text), len(len) {}

  // Stores the next field in field and returns true, or returns false once
  // the scan has ended (and from then on). Inline: the parser calls it once
  // per field.
  bool Next(std::string_view& field) {
    if (done) return false;
    if (inPair) {
      // The first field of the pair did not end at a "|" of its own.
      if (!cutAfterFirst) return Stop();
    } else {
      pos = start;
      // Only where a scan begins can it meet a "|" already cut: any later
      // "|" follows another "|".
      if (IsCut(pos)) return Stop();
    }
    while (pos < len && text[pos] == '|') ++pos;
    if (pos >= len || text[pos] == '\0') return Stop();
    // The field runs up to the next "|", which is cut unless it already
    // was, or zero byte or the end.
    const size_t begin = pos;
    const size_t end = FieldStop(text, len, pos + 1, &zeros);
    field = std::string_view(text + begin, end - begin);
    const bool cut = end < len && text[end] == '|' && !IsCut(end);
    if (cut) {
      cutEnd = end + 1;
      pos = end + 1;
    }
    if (!inPair) {
      firstLength = field.size();
      cutAfterFirst = cut;
      inPair = true;
      return true;
    }
    inPair = false;
    consumed += firstLength + field.size() + 2;
    if (consumed >= len) {
      done = true;
    } else {
      start = consumed;
    }
    return true;
  }

  // Where the scan stands or restarts, whichever is first: a well-formed
  // record yields one field more than the "|" after it, at most.
  size_t RestFrom() const { return start < pos ? start : pos; }

  // An upper bound on the number of fields that Next can still yield: every
  // pair moves the restart offset on by at least four bytes.
  size_t MaxFieldsLeft() const {
    if (done) return 0;
    return 2 * ((len - consumed) / 4 + 1) + (inPair ? 1 : 0);
  }

 private:
  bool Stop() {
    done = true;
    return false;
  }

  // Whether the byte at x is a "|" that a field read so far ended at. Every
  // byte before the last cut lies in a field read, in a run of "|" skipped or
  // on a zero byte that ended a field, so a "|" there right after a field's
  // byte is where that field ended.
  bool IsCut(size_t x) const {
    return x < cutEnd && text[x] == '|' && x > 0 && text[x - 1] != '|' && text[x - 1] != '\0';
  }

  const char* text;
  size_t len;
  SZeroSearch zeros;    // for the long fields
  size_t start = 0;     // where the next pair's scan begins
  size_t consumed = 0;  // the pair lengths so far, two bytes added per pair
  size_t pos = 0;       // the byte after the field just read
  size_t cutEnd = 0;    // one past the last "|" cut, 0 before the first
  size_t firstLength = 0;
  bool inPair = false;  // the first field of a pair has been read
  bool cutAfterFirst = false;
  bool done = false;
};

// All fields of text at once (see CFieldScanner), appended to fields.
void ScanFields(const char* text, size_t len, std::vector<std::string_view>& fields);

}  // namespace bqx

#endif  // BQX_CORE_FIELD_SCANNER_H
