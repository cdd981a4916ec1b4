/*
 * Sorts the candidates into the fixed groups of kMercedesGroups and answers from the first group
 * with a single member. SelectVariant takes the identification values by position, asks GroupOf
 * for each candidate's group and tallies the groups in a CBucketChoice, which yields the answer.
 * The record must be parsed first, since both the values and the candidates come from it.
 */
#include "algorithms/mercedes_algo.h"

#include <string_view>
#include <vector>

#include "core/bucket_choice.h"

namespace bqx {

namespace {

// value is a text of the record: it holds no "|" and no zero byte.
bool Is(const CAlgo& algo, const SParam& param, std::string_view name, std::string_view value) {
  return algo.Parsed().TextIs(param.name, name) && algo.Parsed().TextIs(param.value, value);
}

}  // namespace

CMercedesAlgo::CMercedesAlgo(int32_t id, const SMercedesParameters& params)
    : CAlgo(id), parameters(params) {}

bool CMercedesAlgo::FindVariant(const char* data, int32_t len, char* out, int32_t* outLen) {
  // The groups compare by position, not by the configured names: the
  // counting flow's counts would never be read, so the candidates are taken
  // as the record lists them.
  return ParseAndSelect(data, len, out, outLen);
}

int CMercedesAlgo::GroupOf(const SEcuVariant& variant, size_t identCount, std::string_view p0,
                           std::string_view p1) const {
  const CParamRange e = ecuVariants.variants.Params(variant);
  const std::string_view values[2] = {p0, p1};
  for (size_t g = 0; g < kMercedesGroupCount; ++g) {
    const SMercedesGroup& group = kMercedesGroups[g];
    // With identification values A and B, a candidate expecting only MB_NUMBER=B fails group 1 on
    // its size and group 2 on the name, then matches group 3, which compares with the second
    // value.
    if (group.identCount != identCount || group.expectedCount != e.size()) continue;
    bool agrees = true;
    // Ends at expectedCount, so the null second name of a one-parameter group is never read.
    for (size_t k = 0; k < group.expectedCount && agrees; ++k) {
      agrees = Is(*this, e[k], group.names[k], values[group.values[k]]);
    }
    if (agrees) return static_cast<int>(g + 1);
  }
  return 0;
}

SEcuVariant* CMercedesAlgo::SelectVariant() {
  SDecision* decision = Recording();
  if (decision != nullptr) {
    decision->rule = ERule::kGroup;
    // The configured names only go into the decision; GroupOf does not use them.
    decision->lookedUp = {parameters.diagName, parameters.mbNumberName};
    RecordCandidates(*decision, nullptr);
  }
  const std::vector<SParam>& ident = identParams.params;
  const size_t identCount = ident.size();
  if (identCount != 1 && identCount != 2) {
    if (decision != nullptr) decision->reason = EReason::kIdentCountNotOneOrTwo;
    return nullptr;
  }
  const std::string_view p0 = View(ident[0].value);
  // With one parameter p1 is never compared: groups 4 and 5 refer to value 0 alone.
  const std::string_view p1 = identCount == 2 ? View(ident[1].value) : std::string_view();

  // Bucket g - 1 holds group g.
  uint32_t members[kMercedesGroupCount];
  SEcuVariant* last[kMercedesGroupCount];
  CBucketChoice choice(members, last, kMercedesGroupCount);
  CEcuVariantList& variants = ecuVariants.variants;
  for (size_t i = 0; i < variants.size(); ++i) {
    const int group = GroupOf(variants[i], identCount, p0, p1);
    if (decision != nullptr) {
      decision->candidates[i].group = group;
      decision->candidates[i].qualifies = group > 0;
    }
    // Group 0 has to be skipped, as group - 1 would wrap to a huge bucket index.
    if (group > 0) choice.Add(static_cast<size_t>(group - 1), variants[i]);
  }
  SEcuVariant* chosen = choice.Chosen();

  if (decision != nullptr) {
    // Bucket 0 is reported as group 1, to agree with the group numbers stored in the candidates
    // above.
    choice.RecordOutcome(
        *decision, variants.data(), [](size_t bucket) { return bucket + 1; },
        [](const SCandidateDecision& candidate) { return static_cast<size_t>(candidate.group); },
        {EReason::kSingleInGroup, EReason::kEveryGroupTied, EReason::kNoGroup});
  }
  return chosen;
}

}  // namespace bqx
