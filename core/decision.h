#ifndef BQX_CORE_DECISION_H
#define BQX_CORE_DECISION_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/host_record.h"

namespace bqx {

class CAlgo;
struct SDecision;

// The record of one recognition's decision, filled by the very evaluation
// that answers (CAlgo::Explain), for reports. It holds positions in the
// algorithm's parsed lists and offsets of its texts, so it is valid until the
// object's next parse. The host's path never fills one. What it holds is the
// same for every rule; the rule's own meaning of it (its reasons, the words
// for a candidate) comes from the rule (core/rule.h).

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

// One candidate, at its place in the order the rule saw them.
struct SCandidateDecision {
  std::vector<SParamMet> params;  // one per expected parameter, in order
  size_t agreeing = 0;            // params that are kSame
  bool qualifies = false;
  size_t listed = 0;   // its position in the parsed list (CAlgo::Decided)
  size_t bucket = 0;   // the level or group it falls into, 0 for none
  uint64_t tally = 0;  // the rule's own count for it, 0 where it has none
};

enum class EOutcome : uint8_t {
  kChosen,
  kAmbiguous,         // the candidates that would answer tie (STie)
  kNothingQualified,  // SDecision::reason says why
  kParseFailed,       // SDecision::parse says where
  kNeverAnswers,
};

// What chose, or why nothing did: each rule defines its reasons, as
// constants that the decision record points to.
struct SReason {
  const char* key;    // a word for it: "no-level"
  const char* title;  // for a reason of nothing qualified: the batch report's heading for it, else null
  // Explain's outcome line for a decision of this reason.
  std::string (*words)(const CAlgo& algo, const SDecision& decision);
};

// A level or group given up because several candidates qualify there.
struct STie {
  size_t bucket = 0;               // the level or group
  std::vector<size_t> candidates;  // their places in the rule's order, from 0
};

struct SDecision {
  static constexpr size_t kNoCandidate = static_cast<size_t>(-1);

  SParseOutcome parse;
  bool parsed = false;  // at least one candidate was read
  // The names the rule looks up among the identification parameters.
  std::vector<std::string> lookedUp;
  std::vector<SCandidateDecision> candidates;  // in the order the rule saw them
  EOutcome outcome = EOutcome::kNothingQualified;
  const SReason* reason = nullptr;
  size_t chosen = kNoCandidate;  // place of the chosen candidate
  size_t bucket = 0;             // the level or group that answered, 0 for none
  std::vector<STie> ties;        // in the order the rule searched
};

}  // namespace bqx

#endif  // BQX_CORE_DECISION_H
