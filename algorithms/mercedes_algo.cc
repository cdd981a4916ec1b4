#include "algorithms/mercedes_algo.h"

#include <vector>

#include "core/bucket_choice.h"

namespace {

// The expected-parameter names recognised in the candidates. They are fixed:
// the configured names only say what the host calls its own parameters.
const char kDiag[] = "DIAG";
const char kMbNumber[] = "MB_NUMBER";

bool Is(const CAlgo& algo, const SParam& param, const char* name, const char* value) {
  return bqx::SameChars(algo.Text(param.name), name) && bqx::SameChars(algo.Text(param.value), value);
}

}  // namespace

CMercedesAlgo::CMercedesAlgo(int32_t id, const SMercedesParameters& params)
    : CAlgo(id), parameters(params) {}

bool CMercedesAlgo::FindVariant(const char* data, int32_t len, char* out, int32_t* outLen) {
  // The flow's counts are not read here; the names only feed the count.
  const std::string names[2] = {parameters.diagName, parameters.mbNumberName};
  return CountAndSelect(2, names, data, len, out, outLen);
}

int CMercedesAlgo::GroupOf(const SEcuVariant& variant, size_t identCount, const char* p0,
                           const char* p1) const {
  const CParamRange e = variant.Params();
  if (identCount == 2 && e.size() == 2) {
    return Is(*this, e[0], kDiag, p0) && Is(*this, e[1], kMbNumber, p1) ? 1 : 0;
  }
  if (identCount == 2 && e.size() == 1) {
    if (Is(*this, e[0], kDiag, p0)) return 2;
    return Is(*this, e[0], kMbNumber, p1) ? 3 : 0;
  }
  if (identCount == 1 && e.size() == 1) {
    if (Is(*this, e[0], kDiag, p0)) return 4;
    return Is(*this, e[0], kMbNumber, p0) ? 5 : 0;
  }
  return 0;
}

SEcuVariant* CMercedesAlgo::SelectVariant() {
  SDecision* decision = Recording();
  if (decision != nullptr) {
    decision->rule = ERule::kGroup;
    decision->lookedUp = {parameters.diagName, parameters.mbNumberName};
    RecordCandidates(*decision, nullptr);
  }
  const std::vector<SParam>& ident = identParams.params;
  const size_t identCount = ident.size();
  if (identCount != 1 && identCount != 2) {
    if (decision != nullptr) decision->reason = EReason::kIdentCountNotOneOrTwo;
    return nullptr;
  }
  const char* p0 = Text(ident[0].value);
  const char* p1 = identCount == 2 ? Text(ident[1].value) : nullptr;

  // Bucket g - 1 holds group g.
  constexpr size_t kGroups = 5;
  uint32_t members[kGroups];
  SEcuVariant* last[kGroups];
  CBucketChoice choice(members, last, kGroups);
  std::vector<SEcuVariant>& variants = ecuVariants.variants;
  for (size_t i = 0; i < variants.size(); ++i) {
    const int group = GroupOf(variants[i], identCount, p0, p1);
    if (decision != nullptr) {
      decision->candidates[i].group = group;
      decision->candidates[i].qualifies = group > 0;
    }
    if (group > 0) choice.Add(static_cast<size_t>(group - 1), variants[i]);
  }
  SEcuVariant* chosen = choice.Chosen();

  if (decision != nullptr) {
    choice.RecordTies(
        *decision, [](size_t bucket) { return bucket + 1; },
        [](const SCandidateDecision& candidate) { return static_cast<size_t>(candidate.group); });
    if (chosen != nullptr) {
      decision->outcome = EOutcome::kChosen;
      decision->reason = EReason::kSingleInGroup;
      decision->chosen = static_cast<size_t>(chosen - variants.data());
      decision->bucket = choice.FirstSingle() + 1;
    } else if (!decision->ties.empty()) {
      decision->outcome = EOutcome::kAmbiguous;
      decision->reason = EReason::kEveryGroupTied;
    } else {
      decision->reason = EReason::kNoGroup;
    }
  }
  return chosen;
}
