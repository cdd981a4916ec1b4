#ifndef BQX_CORE_FIELD_SCANNER_H
#define BQX_CORE_FIELD_SCANNER_H

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Cuts the host record into its "|"-separated fields, one at a time. text
// holds the record's len bytes followed by one zero byte; the "|" that ends
// each field is overwritten with a zero in place, and every field handed out
// points into text. Fields are read two at a time; after each pair the scan
// restarts at the offset that the two fields' lengths give, so a well-formed
// record yields exactly its fields, and any other text what these steps
// yield.
class CFieldScanner {
 public:
  CFieldScanner(char* text, size_t len) : text(text), len(len) {}

  // Stores the next field in field and returns true, or returns false once
  // the scan has ended (and from then on). Inline: the parser calls it once
  // per field.
  bool Next(std::string_view& field) {
    // text[len] is zero, so no loop here runs past the record.
    if (done) return false;
    pos = inPair ? pos : start;
    while (text[pos] == '|') ++pos;
    if (text[pos] == '\0') {
      done = true;
      return false;
    }
    // The field runs up to the next "|", which is cut, or zero byte; pos
    // ends after the cut, or on the zero byte.
    const size_t begin = pos;
    pos = FieldEnd(pos);
    field = std::string_view(text + begin, pos - begin);
    if (text[pos] == '|') text[pos++] = '\0';
    if (!inPair) {
      firstLength = field.size();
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

  // An upper bound on the number of fields that Next can still yield: every
  // pair moves the restart offset on by at least four bytes.
  size_t MaxFieldsLeft() const {
    if (done) return 0;
    return 2 * ((len - consumed) / 4 + 1) + (inPair ? 1 : 0);
  }

 private:
  // The position of the first "|" or zero byte from pos on. Eight bytes are
  // tested at a time while all eight lie within text (len bytes and the
  // zero), then one at a time.
  size_t FieldEnd(size_t from) const {
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    constexpr uint64_t kBars = 0x7C7C7C7C7C7C7C7Cull;  // "|" in every byte
    while (from + 8 <= len + 1) {
      const auto* b = reinterpret_cast<const unsigned char*>(text + from);
      // Byte k of the word is byte k of the text, whatever the byte order.
      const uint64_t word = uint64_t{b[0]} | uint64_t{b[1]} << 8 | uint64_t{b[2]} << 16 |
                            uint64_t{b[3]} << 24 | uint64_t{b[4]} << 32 | uint64_t{b[5]} << 40 |
                            uint64_t{b[6]} << 48 | uint64_t{b[7]} << 56;
      // Bit 7 of byte k is set exactly when byte k is zero or "|".
      const uint64_t bars = word ^ kBars;
      const uint64_t stops = ~(((word & kLow7) + kLow7) | word | kLow7) |
                             ~(((bars & kLow7) + kLow7) | bars | kLow7);
      if (stops != 0) {
        // The lowest flagged byte, by its bit's product with 0x01..07.
        const uint64_t lowest = (stops & (0 - stops)) >> 7;
        return from + static_cast<size_t>((lowest * 0x0001020304050607ull) >> 56);
      }
      from += 8;
    }
    while (text[from] != '|' && text[from] != '\0') ++from;
    return from;
  }

  char* text;
  size_t len;
  size_t start = 0;     // where the next pair's scan begins
  size_t consumed = 0;  // the pair lengths so far, two bytes added per pair
  size_t pos = 0;       // the byte after the field just read
  size_t firstLength = 0;
  bool inPair = false;  // the first field of a pair has been read
  bool done = false;
};

namespace bqx {

// All fields of text at once (see CFieldScanner), appended to fields.
void ScanFields(char* text, size_t len, std::vector<std::string_view>& fields);

}  // namespace bqx

#endif  // BQX_CORE_FIELD_SCANNER_H
