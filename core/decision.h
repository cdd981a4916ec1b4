#ifndef BQX_CORE_DECISION_H
#define BQX_CORE_DECISION_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/host_record.h"

namespace bqx {

// The record of one recognition's decision, filled by the very evaluation
// that answers (CAlgo::Explain), for reports. It holds positions in the
// algorithm's parsed lists and offsets of its texts, so it is valid until the
// object's next parse. The host's path never fills one.

// Which rule decided, and so which of a candidate's rule fields are meant.
enum class ERule : uint8_t {
  kNone,            // the algorithm reads the record and never answers
  kIsoCode,         // the one expected parameter that carries the ECU's ISO code: hits
  kLevel,           // the single candidate at the highest level that has one: count, level
  kGroup,           // the single member of the first group that has one: group
  kFirstAgreeing,   // the first candidate after the sort that agrees completely: place, missing
};

// How one expected parameter met what the ECU delivered under its name.
enum class EMet : uint8_t {
  kSame,         // delivered with the same value
  kDifferent,    // delivered with another value (SParamMet::delivered)
  kMissing,      // the ECU delivered no parameter of that name
  kNotCompared,  // the rule never looks at this name
};

struct SParamMet {
  EMet met = EMet::kMissing;
  uint32_t delivered = 0;  // kDifferent: where the ECU's value lies in the parsed record
};

// One candidate, at its place in the list as the rule saw it.
struct SCandidateDecision {
  std::vector<SParamMet> params;  // one per expected parameter, in order
  size_t agreeing = 0;            // params that are kSame
  bool qualifies = false;
  uint64_t hits = 0;    // kIsoCode: expected parameters carrying the ISO code
  int32_t count = 0;    // kLevel: the counting flow's count
  size_t level = 0;     // kLevel: the level it qualifies at, 0 for none
  int group = 0;        // kGroup: its group (1 to 5), 0 for none
};

enum class EOutcome : uint8_t {
  kChosen,
  kAmbiguous,         // the candidates that would answer tie (STie)
  kNothingQualified,  // EReason says why
  kParseFailed,       // SDecision::parse says where
  kNeverAnswers,
};

// What chose, or why nothing did.
enum class EReason : uint8_t {
  kNone,
  kOnlyIsoCodeCarrier,  // chosen: exactly one expected parameter carries the ISO code
  kSingleAtLevel,       // chosen: the only candidate at SDecision::bucket
  kSingleInGroup,       // chosen: the only member of group SDecision::bucket
  kFirstAgreeing,       // chosen: the first agreeing candidate after the sort
  kDefault,             // chosen: no candidate with expected parameters agrees; this one expects none
  kNoIsoCodeParam,      // the ECU delivered no parameter of the ISO code's name
  kNoIsoCodeCarrier,    // no expected parameter carries the ISO code
  kManyIsoCodeCarriers, // ambiguous: SDecision::hits expected parameters carry it
  kNoIdentParams,       // no identification parameter, so no level to try
  kNoLevel,             // no candidate qualifies at any level
  kEveryLevelTied,      // ambiguous: every level with a qualifying candidate had several
  kIdentCountNotOneOrTwo,  // the group rule needs one or two identification parameters
  kNoGroup,             // no candidate falls into a group
  kEveryGroupTied,      // ambiguous: every group with members had several
  kNoneAgrees,          // no candidate agrees completely and none expects nothing
};

// A level or group given up because several candidates qualify there.
struct STie {
  size_t bucket = 0;                // the level or group
  std::vector<size_t> candidates;  // their places in the list, from 0
};

struct SDecision {
  static constexpr size_t kNoCandidate = static_cast<size_t>(-1);

  ERule rule = ERule::kNone;
  SParseOutcome parse;
  bool parsed = false;  // at least one candidate was read
  // The names the rule looks up among the identification parameters.
  std::vector<std::string> lookedUp;
  std::vector<SCandidateDecision> candidates;  // in the order the rule saw them
  EOutcome outcome = EOutcome::kNothingQualified;
  EReason reason = EReason::kNone;
  size_t chosen = kNoCandidate;  // place of the chosen candidate
  size_t bucket = 0;             // kLevel, kGroup: the level or group that answered
  size_t buckets = 0;            // kLevel: the levels searched (from this one down to 1)
  uint64_t hits = 0;             // kIsoCode: all expected parameters carrying the ISO code
  bool hasIsoCode = false;       // kIsoCode: the ECU delivered the ISO code
  uint32_t isoCodeValue = 0;     // kIsoCode: where its value lies
  std::vector<STie> ties;        // in the order the rule searched
};

}  // namespace bqx

#endif  // BQX_CORE_DECISION_H
