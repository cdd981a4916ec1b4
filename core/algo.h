#ifndef BQX_CORE_ALGO_H
#define BQX_CORE_ALGO_H

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// One named parameter, byte for byte as the host record writes it.
struct SParam {
  SParam() = default;
  SParam(std::string paramName, std::string paramValue)
      : name(std::move(paramName)), value(std::move(paramValue)) {}

  std::string name;
  std::string value;
};

// The identification parameters read from the ECU, in record order;
// duplicate names are kept.
struct SIdentParams {
  std::vector<SParam> params;
};

// One candidate variant with its expected parameters.
struct SEcuVariant {
  int32_t id = -1;
  std::string name;
  std::vector<SParam> params;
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
  // Empties both lists, releasing the candidates in record order.
  void ReleaseLists();

  // After the sorting flow: for each position of ecuVariants, where that
  // candidate stood in the record. Empty while the list is in record order.
  std::vector<uint32_t> recordPositions;

  mutable std::mutex lookupMutex;
};

#endif  // BQX_CORE_ALGO_H
