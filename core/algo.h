#ifndef BQX_CORE_ALGO_H
#define BQX_CORE_ALGO_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/decision.h"
#include "core/host_record.h"
#include "core/rule.h"
#include "platform/platform.h"

namespace bqx {

// The abstract base of the recognition algorithms. It parses the host record
// into its two lists, which each FindVariant replaces and which stay until the
// next one, and runs the flows that end in the maker's SelectVariant. Not
// thread-safe: one call at a time per object, which callers from several
// threads ensure by holding LookupMutex around FindVariant and Explain.
class CAlgo {
 public:
  explicit CAlgo(int32_t id);

  // Recognises the variant that the host record (len > 0 bytes at data)
  // describes and writes the answer into out (*outLen > 0 bytes). True if an
  // answer was written.
  virtual bool FindVariant(const char* data, int32_t len, char* out, int32_t* outLen) = 0;

  // The maker's choice among the parsed candidates: a reference into
  // ecuVariants, valid until the next parse, or null. While Explain runs, it
  // also fills the decision record (Recording()).
  virtual SEcuVariant* SelectVariant() = 0;

  // The rule's words and lint judgement for the reports; the base's is the
  // rule of an algorithm that never answers.
  virtual const CRule& Rule() const;

  virtual ~CAlgo();

  CAlgo(const CAlgo&) = delete;
  CAlgo& operator=(const CAlgo&) = delete;

  // The report's path: FindVariant exactly as a host's call runs it, trace and
  // answer included, with decision filled by the same evaluation. decision
  // points into the parsed lists: valid until the next parse.
  bool Explain(const char* data, int32_t len, char* out, int32_t* outLen, SDecision& decision);
  // The candidate at place of decision (in the order the rule saw them).
  const SEcuVariant& Decided(const SDecision& decision, size_t place) const {
    return ecuVariants.variants[decision.candidates[place].listed];
  }

  // A text of the parsed record (a name or a value), zero-terminated: only
  // after BuildEcuDatas or Explain, which keep a private copy of the record.
  // Valid until the next parse.
  const char* Text(uint32_t offset) const { return parsed.Text(offset); }
  // The same text after any parse, while the record it read (the host's, on
  // the host's path) still exists.
  std::string_view View(uint32_t offset) const { return parsed.View(offset); }
  const SHostRecord& Parsed() const { return parsed; }
  // The counting flow's count of a candidate (see CountAndSelect): 0 before
  // the flow has counted and for a candidate it does not count.
  int32_t MatchCount(const SEcuVariant& variant) const { return parsed.MatchCount(variant); }

  int32_t GetAlgoId() const { return algoId; }
  platform::CMutex& LookupMutex() const { return lookupMutex; }
  const SIdentParams& GetIdentParams() const { return identParams; }
  const SEcuVariants& GetEcuVariants() const { return ecuVariants; }

  // Replaces both lists with what the host record holds and dumps them to the
  // trace. True if at least one candidate was read; otherwise nothing is
  // traced. With outcome, also tells where the parse ended. The lists point
  // into a private copy of the record (Text works); the host's path reads
  // the host's record in place instead.
  bool BuildEcuDatas(const char* data, int32_t len, SParseOutcome* outcome = nullptr);

  // Writes "id|name" into out when *outLen is large enough (the whole buffer
  // zero-filled first) and stores the answer's length in *outLen in any case.
  bool OutputEcuVariant(const SEcuVariant& variant, char* out, int32_t* outLen) const;

  // The flows. Each parses (and stops with the NOK line when that fails),
  // writes the OK line, prepares the candidates, asks SelectVariant and, when
  // it chose, writes the found line and the answer.
  //
  // The direct flow: the candidates as the record lists them.
  bool ParseAndSelect(const char* data, int32_t len, char* out, int32_t* outLen);
  // The counting flow: each candidate's MatchCount is the number of its
  // expected parameters that agree with the identification parameters named
  // in names[0..nameCount). With kUpToIdentCount, candidates that expect more
  // parameters than the record has identification parameters keep 0.
  enum class ECountLimit { kCountAll, kUpToIdentCount };
  bool CountAndSelect(uint32_t nameCount, const std::string* names, const char* data, int32_t len, char* out,
                      int32_t* outLen, ECountLimit limit = ECountLimit::kCountAll);
  // The sorting flow: the candidates ordered by descending number of expected
  // parameters (the order a selection sort leaves).
  bool SortAndSelect(const char* data, int32_t len, char* out, int32_t* outLen);
  // For an algorithm that never answers: the parse alone (with the NOK line
  // when it fails); false in any case.
  bool ParseWithoutAnswer(const char* data, int32_t len);

 protected:
  // The decision record that Explain is filling, or null (the host's path).
  // A rule evaluates alike with or without it: recording only observes the
  // evaluation, and adds what the record shows after the choice is made.
  SDecision* Recording() const { return recording; }

  // Working storage for a rule's own index, kept between calls within the
  // object's bound.
  std::vector<uint32_t>& Scratch() { return parsed.tableScratch; }
  // The sorting flow's order of the candidates, without moving them:
  // element p is the place in the list of the candidate that the sort puts
  // at p. Valid until the next call.
  const std::vector<uint32_t>& SortedPositions();

  // Fills every candidate of decision with how each expected parameter met
  // the first identification parameter of its name. Names outside compared
  // are marked as not looked at; a null compared means every name is. The
  // candidates are recorded in the list's order, or, with order, place p
  // the list's candidate order[p].
  void RecordCandidates(SDecision& decision, const std::vector<std::string>* compared,
                        const std::vector<uint32_t>* order = nullptr) const;
  // For a report after a counting flow with kUpToIdentCount: every
  // candidate's MatchCount, also of those the limit left at 0.
  void CountEvery(uint32_t nameCount, const std::string* names) { CountAgreeing(nameCount, names, SIZE_MAX); }

 private:
  enum class EPrepare { kNothing, kCount, kSort, kNoAnswer };
  // The one sequence behind every flow.
  bool Recognise(const char* data, int32_t len, char* out, int32_t* outLen, EPrepare prepare, uint32_t nameCount = 0,
                 const std::string* names = nullptr);
  bool RecogniseParsed(const char* data, int32_t len, char* out, int32_t* outLen, EPrepare prepare, uint32_t nameCount,
                       const std::string* names);
  void CountAgreeing(uint32_t nameCount, const std::string* names, size_t mostParams);
  // BuildEcuDatas, with the lists in the record itself unless keepCopy.
  bool Parse(const char* data, int32_t len, SParseOutcome* outcome, bool keepCopy);

  SHostRecord parsed;
  SDecision* recording = nullptr;
  ECountLimit countLimit = ECountLimit::kCountAll;

 protected:
  int32_t algoId;
  SIdentParams& identParams = parsed.identParams;
  SEcuVariants& ecuVariants = parsed.ecuVariants;

 private:
  mutable platform::CMutex lookupMutex;
};

}  // namespace bqx

#endif  // BQX_CORE_ALGO_H
