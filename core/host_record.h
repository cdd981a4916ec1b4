#ifndef BQX_CORE_HOST_RECORD_H
#define BQX_CORE_HOST_RECORD_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// The parsed host record lives in a private copy of the record, cut into
// zero-terminated fields; the lists below only say where in it each text
// lies, so that a record of any size costs a few allocations.

// One named parameter, byte for byte as the host record writes it: where its
// name and its value lie in the copy of the record.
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

// One candidate variant with its expected parameters. Small, so that the
// sorting flow moves candidates, never their parameters.
struct SEcuVariant {
  CParamRange Params() const { return CParamRange(firstParam, paramCount); }

  const SParam* firstParam = nullptr;  // in the flat list of expected parameters
  uint32_t paramCount = 0;
  int32_t id = -1;
  uint32_t name = 0;  // where the name lies in the copy of the record
  int32_t matchCount = 0;
};

// The candidate variants, in record order until the sorting flow reorders them.
struct SEcuVariants {
  std::vector<SEcuVariant> variants;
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

namespace bqx {

// Whether two zero-terminated texts hold the same bytes. Written out here:
// the texts of a record are short, and most comparisons end at the first byte.
inline bool SameChars(const char* a, const char* b) {
  while (*a == *b) {
    if (*a == '\0') return true;
    ++a;
    ++b;
  }
  return false;
}

}  // namespace bqx

// A parsed host record: the private copy and the two lists that point into it.
struct SHostRecord {
  // A text of the record (a name or a value), zero-terminated: the field
  // holds no zero byte.
  const char* Text(uint32_t offset) const { return record.data() + offset; }

  // Empties both lists and releases the copy, storage and all: a small record
  // after a large one keeps nothing of the large one's size.
  void Release();

  std::string record;  // the copy, cut into fields
  SIdentParams identParams;
  SEcuVariants ecuVariants;
  // The expected parameters of all candidates, one after the other in record
  // order; each candidate's range lies in it.
  std::unique_ptr<unsigned char[]> expected;
  size_t longestText = 0;  // the longest name or value in the lists
};

namespace bqx {

// Replaces parsed with what the len bytes at data hold. True if at least one
// candidate was read; outcome tells where the parse ended in any case.
bool ParseHostRecord(const char* data, int32_t len, SHostRecord& parsed, SParseOutcome& outcome);

}  // namespace bqx

#endif  // BQX_CORE_HOST_RECORD_H
