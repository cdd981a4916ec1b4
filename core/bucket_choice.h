#ifndef BQX_CORE_BUCKET_CHOICE_H
#define BQX_CORE_BUCKET_CHOICE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/decision.h"
#include "core/host_record.h"
#include "core/rule.h"

namespace bqx {

// The choice that the level rule and the group rule share: candidates are
// put into numbered buckets in one pass, then the buckets are searched in
// index order and the first one holding exactly one candidate answers with
// it. The caller gives the storage (count entries each), so a rule with a
// fixed number of buckets allocates nothing.
class CBucketChoice {
 public:
  CBucketChoice(uint32_t* members, SEcuVariant** last, size_t count) : members(members), last(last), count(count) {
    for (size_t b = 0; b < count; ++b) {
      members[b] = 0;
      last[b] = nullptr;
    }
  }

  void Add(size_t bucket, SEcuVariant& variant) {
    ++members[bucket];
    last[bucket] = &variant;
  }

  // The first bucket with exactly one candidate, or Count() when none has.
  size_t FirstSingle() const {
    size_t bucket = 0;
    while (bucket < count && members[bucket] != 1) ++bucket;
    return bucket;
  }
  // That bucket's candidate, or null when no bucket has a single one.
  SEcuVariant* Chosen() const {
    const size_t bucket = FirstSingle();
    return bucket < count ? last[bucket] : nullptr;
  }

  uint32_t Members(size_t bucket) const { return members[bucket]; }
  size_t Count() const { return count; }

  // For the decision record: the buckets searched before the answer (all of
  // them when none answered) that were given up because several candidates
  // share them, with each candidate's SCandidateDecision::bucket already
  // recorded. bucketName turns an index into the level or group it stands
  // for, in the terms of those fields.
  template <typename BucketName>
  void RecordTies(SDecision& decision, BucketName bucketName) const {
    const size_t first = FirstSingle();
    for (size_t b = 0; b < first; ++b) {
      if (members[b] < 2) continue;
      STie tie;
      tie.bucket = bucketName(b);
      for (size_t i = 0; i < decision.candidates.size(); ++i) {
        if (decision.candidates[i].bucket == tie.bucket) tie.candidates.push_back(i);
      }
      decision.ties.push_back(tie);
    }
  }

  // The decision record's ending, the same for both rules: the ties given
  // up, then the choice (chosen, the reason chosenReason, the bucket that
  // answered in bucketName's terms), or ambiguity (tiedReason) when some
  // bucket was given up, or else noneReason. variants is the list the
  // candidates were added from, in the record's order.
  struct SReasons {
    const SReason* chosen;
    const SReason* tied;
    const SReason* none;
  };
  template <typename BucketName>
  void RecordOutcome(SDecision& decision, const SEcuVariant* variants, BucketName bucketName,
                     const SReasons& reasons) const {
    RecordTies(decision, bucketName);
    const SEcuVariant* chosen = Chosen();
    if (chosen != nullptr) {
      decision.outcome = EOutcome::kChosen;
      decision.reason = reasons.chosen;
      decision.chosen = static_cast<size_t>(chosen - variants);
      decision.bucket = bucketName(FirstSingle());
    } else if (!decision.ties.empty()) {
      decision.outcome = EOutcome::kAmbiguous;
      decision.reason = reasons.tied;
    } else {
      decision.reason = reasons.none;
    }
  }

  // Explain's notes of the ties: "level 2 given up: 2 candidates tie (7, 9)",
  // with bucketWord "level " and tieWords " candidates tie (".
  static void TieNotes(const CAlgo& algo, const SDecision& decision, const char* bucketWord, const char* tieWords,
                       std::vector<std::string>& notes) {
    for (const STie& tie : decision.ties) {
      notes.push_back(bucketWord + std::to_string(tie.bucket) + " given up: " + std::to_string(tie.candidates.size()) +
                      tieWords + IdList(algo, decision, tie.candidates) + ")");
    }
  }

 private:
  uint32_t* members;
  SEcuVariant** last;
  size_t count;
};

}  // namespace bqx

#endif  // BQX_CORE_BUCKET_CHOICE_H
