#ifndef BQX_CORE_HOST_RECORD_H
#define BQX_CORE_HOST_RECORD_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/field_scanner.h"

namespace bqx {

// The parsed host record points into the record it was read from: the host's
// own bytes while a call runs (no copy is made), or a private copy cut into
// zero-terminated fields when a report asks for the texts afterwards. The
// lists below only say where each text begins; a text ends at the first "|"
// or zero byte after it, or at the record's end.

// One named parameter, byte for byte as the host record writes it: where its
// name and its value begin in the record.
struct SParam {
  uint32_t name;
  uint32_t value;
};

// The identification parameters read from the ECU, in record order;
// duplicate names are kept.
struct SIdentParams {
  std::vector<SParam> params;
};

// A candidate's expected parameters: a range of the record's one flat list.
class CParamRange {
 public:
  CParamRange(const SParam* first, uint32_t count) : first(first), count(count) {}
  const SParam* begin() const { return first; }
  const SParam* end() const { return first + count; }
  const SParam* data() const { return first; }
  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  const SParam& operator[](size_t index) const { return first[index]; }

 private:
  const SParam* first;
  uint32_t count;
};

// One candidate variant: 12 bytes, so that the list takes the place of the
// candidates' headers in the block the parser fills, and the sorting flow
// moves little. Its expected parameters are a range of the record's one flat
// list, which begins at firstParam and ends where the next entry's begins
// (the list ends with one entry more that only marks the end of the last
// range); CEcuVariantList gives it.
struct SEcuVariant {
  uint32_t firstParam = 0;  // index in the flat list of expected parameters
  int32_t id = -1;
  uint32_t name = 0;  // where the name begins in the record
};

// The candidate variants, in record order until the sorting flow reorders
// them: entries that lie in the storage of the expected parameters, which
// the parsed record owns.
class CEcuVariantList {
 public:
  size_t size() const { return count; }
  bool empty() const { return count == 0; }
  SEcuVariant& operator[](size_t k) { return entries[k]; }
  const SEcuVariant& operator[](size_t k) const { return entries[k]; }
  SEcuVariant* data() { return entries; }
  const SEcuVariant* data() const { return entries; }
  SEcuVariant* begin() { return entries; }
  SEcuVariant* end() { return entries + count; }
  const SEcuVariant* begin() const { return entries; }
  const SEcuVariant* end() const { return entries + count; }

  // The expected parameters of variant, which is an entry of this list (not
  // a copy of one).
  CParamRange Params(const SEcuVariant& variant) const {
    return CParamRange(params + variant.firstParam, ParamCount(variant));
  }
  CParamRange Params(size_t k) const { return Params(entries[k]); }
  uint32_t ParamCount(const SEcuVariant& variant) const { return (&variant)[1].firstParam - variant.firstParam; }
  uint32_t ParamCount(size_t k) const { return ParamCount(entries[k]); }
  // The number of expected parameters of all candidates together.
  uint32_t TotalParams() const { return count == 0 ? 0 : entries[count].firstParam; }
  // The flat list of them all, in list order (TotalParams long).
  const SParam* AllParams() const { return params; }
  // The place of the candidate whose range holds the parameter at index,
  // searched from place from on (at or before it).
  size_t HolderOf(size_t index, size_t from) const {
    while (entries[from + 1].firstParam <= index) ++from;
    return from;
  }

  // The list of the n entries at first, followed by the entry that marks
  // where the last range ends; the ranges index params.
  void Assign(SEcuVariant* first, size_t n, const SParam* paramList) {
    entries = first;
    count = n;
    params = paramList;
  }
  void clear() { Assign(nullptr, 0, nullptr); }

 private:
  SEcuVariant* entries = nullptr;
  size_t count = 0;
  const SParam* params = nullptr;
};

// The candidate variants.
struct SEcuVariants {
  CEcuVariantList variants;
};

// Where and why a parse of the host record ended, for reports.
struct SParseOutcome {
  enum EStop {
    kComplete,           // every field was read into identification parameters and candidates
    kNoField,            // the record yields no field at all
    kNegativeCount,      // field 0 gives a negative number of identification parameters
    kTooFewIdentFields,  // fewer than 2N + 1 fields
    kNoCandidateGroup,   // nothing after the identification parameters but the count, if that
    kGroupCutShort,      // the fields end inside a candidate group, which is dropped
  };
  EStop stop = kComplete;
  int32_t identCount = 0;  // N, as field 0 gives it
  size_t groupField = 0;   // kGroupCutShort: the field at which the dropped group starts
};

// Whether two zero-terminated texts hold the same bytes.
inline bool SameChars(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// Whether text contains a "|" or a zero byte. A text of eight bytes or more
// is tested eight bytes at a time (WordStops), its last eight last
// (overlapping the word before).
inline bool HoldsStop(std::string_view text) {
  const size_t n = text.size();
  if (n < 8) {
    bool stop = false;
    for (const char c : text) stop |= c == '|' || c == '\0';
    return stop;
  }
  auto stops = [&text](size_t at) { return WordStops(text.data() + at); };
  uint64_t any = stops(n - 8);
  for (size_t at = 0; at + 8 < n; at += 8) any |= stops(at);
  return any != 0;
}

// Whether the text that begins at offset among the len bytes at text is
// exactly other, which holds no "|" and no zero byte. Texts are never empty,
// and most comparisons end at the first byte; short ones are compared in a
// few word loads, long ones only if the text ends where other does, at their
// last word first (long texts that share a prefix differ near their end),
// then with memcmp.
inline bool TextAt(const char* text, size_t len, uint32_t offset, std::string_view other) {
  const size_t n = other.size();
  if (n == 0 || n > len - offset) return false;
  const char* const p = text + offset;
  const char* const q = other.data();
  if (*p != *q) return false;
  const size_t end = offset + n;
  auto ends = [text, len, end] { return end == len || text[end] == '|' || text[end] == '\0'; };
  if (n > 16) {
    if (!ends()) return false;
    uint64_t a, b;
    std::memcpy(&a, p + n - 8, 8);
    std::memcpy(&b, q + n - 8, 8);
    return a == b && std::memcmp(p, q, n - 8) == 0;
  }
  bool same;
  if (n >= 8) {
    uint64_t a0, a1, b0, b1;
    std::memcpy(&a0, p, 8);
    std::memcpy(&b0, q, 8);
    std::memcpy(&a1, p + n - 8, 8);
    std::memcpy(&b1, q + n - 8, 8);
    same = ((a0 ^ b0) | (a1 ^ b1)) == 0;
  } else if (n >= 4) {
    uint32_t a0, a1, b0, b1;
    std::memcpy(&a0, p, 4);
    std::memcpy(&b0, q, 4);
    std::memcpy(&a1, p + n - 4, 4);
    std::memcpy(&b1, q + n - 4, 4);
    same = ((a0 ^ b0) | (a1 ^ b1)) == 0;
  } else {
    same = std::memcmp(p, q, n) == 0;
  }
  return same && ends();
}

// A parsed host record: where it points into and the two lists.
struct SHostRecord {
  // The text that begins at offset: a name or a value.
  std::string_view View(uint32_t offset) const {
    return std::string_view(text + offset, FieldStop(text, len, offset) - offset);
  }
  // The counting flow's count of an entry of the list: 0 until the flow has
  // counted, and for a candidate that expects no parameter.
  int32_t MatchCount(const SEcuVariant& variant) const {
    if (matchCountSlots == 0 || ecuVariants.variants.ParamCount(variant) == 0) return 0;
    return matchCounts[variant.firstParam];
  }
  // Room for the counting flow's counts at slots indices, their values
  // left unset (the flow writes each one it reads).
  int32_t* PrepareMatchCounts(size_t slots) {
    if (slots > matchCountRoom) {
      matchCounts.reset();
      matchCountRoom = 0;
      matchCounts.reset(new int32_t[slots]);
      matchCountRoom = slots;
    }
    matchCountSlots = slots;
    return matchCounts.get();
  }
  // The name of a parameter. When the value begins after one "|" that
  // follows a byte other than "|" and zero, the name ends at that "|": a value read
  // after the name begins after the "|" that ends it and any run of "|"
  // that follows, and one read from where the scan restarted inside the
  // name, or before it, begins after a byte of a field or at the name.
  std::string_view NameOf(const SParam& param) const {
    if (param.value >= param.name + 2 && text[param.value - 1] == '|' && text[param.value - 2] != '|' &&
        text[param.value - 2] != '\0') {
      return std::string_view(text + param.name, param.value - 1 - param.name);
    }
    return View(param.name);
  }
  // The same text, zero-terminated: only while the lists point into the
  // private copy (a parse with the copy kept).
  const char* Text(uint32_t offset) const { return text + offset; }

  // Whether the text at offset is exactly other, which holds no "|" and no
  // zero byte (any record text, or a name checked with HoldsStop).
  bool TextIs(uint32_t offset, std::string_view other) const { return TextAt(text, len, offset, other); }
  // Whether the texts at a and b hold the same bytes.
  bool Same(uint32_t a, uint32_t b) const { return text[a] == text[b] && (a == b || TextIs(b, View(a))); }

  // Empties both lists. Storage up to kKeptBytes in all is kept for the
  // next record; anything beyond it is released, so that a small record
  // after a large one keeps no more than that of the large one's size.
  void Release();
  // What the lists' storage holds now, in bytes.
  size_t StorageBytes() const;
  // When the storage holds more than kKeptBytes: empties the lists and
  // releases the pieces of storage beyond the largest that fit within it.
  void Trim();

  static constexpr size_t kKeptBytes = size_t{1} << 20;

  const char* text = nullptr;  // the record the lists point into
  size_t len = 0;
  std::string copy;  // the private copy, when kept
  SIdentParams identParams;
  SEcuVariants ecuVariants;
  // The expected parameters of all candidates, one after the other in list
  // order, and the list's entries (the candidates' headers while the parse
  // runs): the storage ecuVariants points into.
  std::unique_ptr<unsigned char[]> expected;
  size_t expectedBytes = 0;
  // The counting flow's counts, one for each candidate that expects any
  // parameter, at the index of its first one, in storage for
  // matchCountRoom; matchCountSlots is 0 until a count is made.
  std::unique_ptr<int32_t[]> matchCounts;
  size_t matchCountRoom = 0;
  size_t matchCountSlots = 0;
  // Working storage of the rules, kept between calls like the lists.
  std::vector<uint32_t> scratch[2];
  std::vector<uint64_t> wideScratch;
  std::vector<uint32_t> tableScratch;
};

// Replaces parsed with what the len bytes at data hold, pointing into data
// itself, or with keepCopy into a private copy whose texts are
// zero-terminated (for reports that read them after the call). True if at
// least one candidate was read; outcome tells where the parse ended in any
// case.
bool ParseHostRecord(const char* data, int32_t len, SHostRecord& parsed, SParseOutcome& outcome, bool keepCopy = false);

// Whether two parameters of the record have the same name and the same value.
inline bool SameParam(const SHostRecord& record, const SParam& a, const SParam& b) {
  return record.Same(a.name, b.name) && record.Same(a.value, b.value);
}

// The record's first identification parameter with exactly this name, or null.
const SParam* FindIdentParam(const SHostRecord& record, const std::string& name);

}  // namespace bqx

#endif  // BQX_CORE_HOST_RECORD_H
