#include "algorithms/psa_algo.h"

#include <functional>
#include <string_view>
#include <unordered_set>

#include "core/prefetch.h"

namespace {

// An index of the identification parameters by name and value together.
struct PairHash {
  const CAlgo* algo;
  size_t operator()(const SParam* p) const {
    const size_t h = std::hash<std::string_view>()(algo->View(p->name));
    return h ^ (std::hash<std::string_view>()(algo->View(p->value)) + 0x9e3779b97f4a7c15ull + (h << 6) +
                (h >> 2));
  }
};
struct PairEqual {
  const CAlgo* algo;
  bool operator()(const SParam* a, const SParam* b) const { return algo->SameParam(*a, *b); }
};

// The rule asks whether any identification parameter has the same name and
// value; the lookup by name that the record starts from sees the first one
// only, so a parameter delivered so further on counts as the same here.
template <typename Delivered>
void RecordDelivered(SDecision& decision, size_t place, const CParamRange& params, Delivered delivered) {
  SCandidateDecision& candidate = decision.candidates[place];
  candidate.qualifies = true;
  for (size_t j = 0; j < params.size(); ++j) {
    SParamMet& met = candidate.params[j];
    if (!delivered(params[j])) {
      candidate.qualifies = false;
    } else if (met.met != EMet::kSame) {
      met = SParamMet{EMet::kSame, 0};
      ++candidate.agreeing;
    }
  }
}

}  // namespace

CPsaAlgo::CPsaAlgo(int32_t id) : CAlgo(id) {}

bool CPsaAlgo::FindVariant(const char* data, int32_t len, char* out, int32_t* outLen) {
  return SortAndSelect(data, len, out, outLen);
}

SEcuVariant* CPsaAlgo::SelectVariant() {
  // A candidate qualifies when every one of its expected parameters has an
  // identification parameter of the same name and value. Agreeing pairs are
  // not counted: duplicates on either side must neither stand in for a
  // missing parameter nor keep out a candidate that agrees completely.
  // A few identification parameters are compared directly; many through an
  // index, so that the cost stays linear in the record.
  const std::vector<SParam>& ident = identParams.params;
  constexpr size_t kDirect = 8;
  const PairEqual same{this};
  std::unordered_set<const SParam*, PairHash, PairEqual> index(0, PairHash{this}, same);
  if (ident.size() > kDirect) {
    index.reserve(ident.size());
    for (const SParam& param : ident) index.insert(&param);
  }
  auto delivered = [&](const SParam& expected) {
    if (ident.size() > kDirect) return index.find(&expected) != index.end();
    for (const SParam& param : ident) {
      if (same(&param, &expected)) return true;
    }
    return false;
  };

  std::vector<SEcuVariant>& variants = ecuVariants.variants;
  // A report judges every candidate and every expected parameter.
  SDecision* decision = Recording();
  if (decision != nullptr) {
    decision->rule = ERule::kFirstAgreeing;
    RecordCandidates(*decision, nullptr);
  }
  // After the sort, the candidates' lists lie scattered through memory, and
  // a candidate is often rejected at its first parameter: fetching the lists
  // a few candidates ahead, and the first parameter's name a few less, keeps
  // the loop from waiting on each in turn.
  constexpr size_t kAhead = 16;
  constexpr size_t kNameAhead = 8;
  SEcuVariant* chosen = nullptr;
  for (size_t i = 0; i < variants.size(); ++i) {
    if (i + kAhead < variants.size()) bqx::Prefetch(variants[i + kAhead].firstParam);
    if (i + kNameAhead < variants.size() && variants[i + kNameAhead].paramCount > 0) {
      bqx::Prefetch(Text(variants[i + kNameAhead].firstParam->name));
    }
    SEcuVariant& variant = variants[i];
    const CParamRange params = variant.Params();
    bool agrees = true;
    for (size_t j = 0; j < params.size(); ++j) {
      if (delivered(params[j])) continue;
      agrees = false;
      if (decision == nullptr) break;
    }
    if (decision != nullptr) RecordDelivered(*decision, i, params, delivered);
    if (agrees && chosen == nullptr) {
      chosen = &variant;
      if (decision == nullptr) break;
    }
  }

  if (decision != nullptr) {
    if (chosen != nullptr) {
      decision->outcome = EOutcome::kChosen;
      decision->reason = chosen->paramCount == 0 ? EReason::kDefault : EReason::kFirstAgreeing;
      decision->chosen = static_cast<size_t>(chosen - variants.data());
    } else {
      decision->reason = EReason::kNoneAgrees;
    }
  }
  return chosen;
}
