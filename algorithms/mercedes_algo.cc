#include "algorithms/mercedes_algo.h"

#include <string_view>
#include <vector>

#include "core/bucket_choice.h"

namespace {

// The expected-parameter names recognised in the candidates. They are fixed:
// the configured names only say what the host calls its own parameters.
const char kDiag[] = "DIAG";
const char kMbNumber[] = "MB_NUMBER";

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
  const std::string_view p0 = View(ident[0].value);
  const std::string_view p1 = identCount == 2 ? View(ident[1].value) : std::string_view();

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
