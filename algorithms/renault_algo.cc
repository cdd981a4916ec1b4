#include "algorithms/renault_algo.h"

#include <algorithm>
#include <vector>

#include "core/bucket_choice.h"

namespace bqx {

CRenaultAlgo::CRenaultAlgo(int32_t id, const SRenaultParameters& params)
    : CAlgo(id),
      parameters(params),
      names{params.diagVersionName, params.softVersion1Name, params.softVersion2Name} {}

bool CRenaultAlgo::FindVariant(const char* data, int32_t len, char* out, int32_t* outLen) {
  // A candidate qualifies at its count's level only if it expects no more
  // parameters than that level, and the levels end at the number of
  // identification parameters: one expecting more is never counted on the
  // host's path (a report shows every count).
  return CountAndSelect(3, names, data, len, out, outLen,
                        Recording() == nullptr ? ECountLimit::kUpToIdentCount : ECountLimit::kCountAll);
}

size_t CRenaultAlgo::QualifyingLevel(const SEcuVariant& variant, size_t identCount) const {
  const int32_t count = MatchCount(variant);
  if (count < 1) return 0;
  const size_t level = static_cast<size_t>(count);
  if (level > identCount || ecuVariants.variants.ParamCount(variant) > level) return 0;
  return level;
}

SEcuVariant* CRenaultAlgo::SelectVariant() {
  // Levels run from the number of all identification parameters down to 1; a
  // candidate qualifies at level L when its count is L and it expects at most
  // L parameters, so it qualifies at one level at most. Levels are tallied in
  // one pass instead of one scan per level; bucket 0 is the highest level.
  SDecision* decision = Recording();
  const size_t levels = identParams.params.size();
  if (decision != nullptr) {
    decision->rule = ERule::kLevel;
    decision->lookedUp = {parameters.diagVersionName, parameters.softVersion1Name, parameters.softVersion2Name};
    decision->buckets = levels;
    RecordCandidates(*decision, &decision->lookedUp);
  }
  // Only levels up to the highest one any candidate qualifies at can hold
  // one: buckets for those, bucket 0 the highest; a few on the stack.
  CEcuVariantList& variants = ecuVariants.variants;
  size_t top = 0;
  for (const SEcuVariant& variant : variants) top = std::max(top, QualifyingLevel(variant, levels));
  constexpr size_t kFewLevels = 16;
  uint32_t fewMembers[kFewLevels];
  SEcuVariant* fewLast[kFewLevels];
  std::vector<uint32_t> members(top > kFewLevels ? top : 0);
  std::vector<SEcuVariant*> last(top > kFewLevels ? top : 0);
  CBucketChoice choice(top > kFewLevels ? members.data() : fewMembers, top > kFewLevels ? last.data() : fewLast,
                       top);
  for (size_t i = 0; i < variants.size(); ++i) {
    const size_t level = QualifyingLevel(variants[i], levels);
    if (decision != nullptr) {
      decision->candidates[i].count = MatchCount(variants[i]);
      decision->candidates[i].level = level;
      decision->candidates[i].qualifies = level > 0;
    }
    if (level > 0) choice.Add(top - level, variants[i]);
  }
  SEcuVariant* chosen = choice.Chosen();

  if (decision != nullptr) {
    choice.RecordOutcome(
        *decision, variants.data(), [top](size_t bucket) { return top - bucket; },
        [](const SCandidateDecision& candidate) { return candidate.level; },
        {EReason::kSingleAtLevel, EReason::kEveryLevelTied, levels == 0 ? EReason::kNoIdentParams : EReason::kNoLevel});
  }
  return chosen;
}

}  // namespace bqx
