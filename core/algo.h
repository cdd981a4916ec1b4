#ifndef BQX_CORE_ALGO_H
#define BQX_CORE_ALGO_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// The parsed record lives in the algorithm object's private copy of the host
// record, cut into zero-terminated fields; the lists below only say where in
// it each text lies, so that a record of any size costs a few allocations.
// CAlgo::Text reads a text; it is valid until the next parse.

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

// A candidate's expected parameters: a range of the object's one flat list.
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

// The abstract base of the recognition algorithms. It parses the host record
// into its two lists, which each FindVariant replaces and which stay until the
// next one. Not thread-safe: one call at a time per object, which callers
// from several threads ensure by holding LookupMutex around FindVariant.
class CAlgo {
 public:
  explicit CAlgo(int32_t id);

  // Recognises the variant that the host record (len > 0 bytes at data)
  // describes and writes the answer into out (*outLen > 0 bytes). True if an
  // answer was written.
  virtual bool FindVariant(const char* data, int32_t len, char* out, int32_t* outLen) = 0;

  // The maker's choice among the parsed candidates: a reference into
  // ecuVariants, valid until the next parse, or null.
  virtual SEcuVariant* SelectVariant() = 0;

  // Declared after the two operations so that they keep the first two slots.
  virtual ~CAlgo();

  CAlgo(const CAlgo&) = delete;
  CAlgo& operator=(const CAlgo&) = delete;

  // A text of the parsed record (a name or a value), zero-terminated: the
  // field holds no zero byte. Valid until the next parse.
  const char* Text(uint32_t offset) const { return record.data() + offset; }
  std::string_view View(uint32_t offset) const { return std::string_view(Text(offset)); }
  // Whether two texts of the parsed record, or one and a given string, hold
  // the same bytes.
  bool SameText(uint32_t a, uint32_t b) const { return SameChars(Text(a), Text(b)); }
  bool TextIs(uint32_t offset, const std::string& text) const;
  // Same name and same value.
  bool SameParam(const SParam& a, const SParam& b) const {
    return SameText(a.name, b.name) && SameText(a.value, b.value);
  }

  int32_t GetAlgoId() const { return algoId; }
  std::mutex& LookupMutex() const { return lookupMutex; }
  const SIdentParams& GetIdentParams() const { return identParams; }
  const SEcuVariants& GetEcuVariants() const { return ecuVariants; }

  // Replaces both lists with what the host record holds and dumps them to the
  // trace. True if at least one candidate was read; otherwise nothing is
  // traced. With outcome, also tells where the parse ended.
  bool BuildEcuDatas(const char* data, int32_t len, SParseOutcome* outcome = nullptr);

  // The trace dumps of parsed data.
  void TraceParams(const std::vector<SParam>& params) const;
  void TraceEcuVariants() const;
  void TraceEcuVariant(const SEcuVariant& variant) const;

  // The first identification parameter with exactly this name, or null.
  const SParam* FindIdentParam(const std::string& name) const;
  // The trace dump of a list of expected parameters.
  void TraceParams(const CParamRange& params) const;

  // Writes "id|name" into out when *outLen is large enough (the whole buffer
  // zero-filled first) and stores the answer's length in *outLen in any case.
  bool OutputEcuVariant(const SEcuVariant& variant, char* out, int32_t* outLen) const;

  // The counting flow: parse, count agreeing expected parameters against the
  // identification parameters named in names[0..nameCount), SelectVariant,
  // answer.
  bool CountAndSelect(uint32_t nameCount, const std::string* names, const char* data, int32_t len,
                      char* out, int32_t* outLen);

  // The sorting flow: parse, order the candidates by descending number of
  // expected parameters (the order a selection sort leaves), SelectVariant,
  // answer.
  bool SortAndSelect(const char* data, int32_t len, char* out, int32_t* outLen);

 protected:
  int32_t algoId;
  SIdentParams identParams;
  SEcuVariants ecuVariants;

 private:
  // Empties both lists and releases the copy of the record.
  void ReleaseLists();

  // The private copy of the host record, cut into fields.
  std::string record;
  // The expected parameters of all candidates, one after the other in record
  // order; each candidate's range lies in it.
  std::unique_ptr<unsigned char[]> expected;
  // The length of the longest name or value in the lists.
  size_t longestText = 0;

  mutable std::mutex lookupMutex;
};

#endif  // BQX_CORE_ALGO_H
