#include "algorithms/psa_algo.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/prefetch.h"

namespace {

// A hash of a text, eight bytes at a time.
uint64_t HashText(std::string_view text, uint64_t h) {
  constexpr uint64_t kMix = 0x9E3779B97F4A7C15ull;
  const char* p = text.data();
  size_t n = text.size();
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    h = (h ^ word) * kMix;
    h ^= h >> 32;
  }
  uint64_t tail = 0;
  std::memcpy(&tail, p, n);
  h = (h ^ tail ^ (static_cast<uint64_t>(text.size()) << 56)) * kMix;
  return h ^ (h >> 29);
}

// An index of the identification parameters by name and value together: an
// open-addressing table of positions in the list (plus one; zero is a free
// slot), in storage the record keeps between calls. Equal parameters are
// entered once.
class CPairIndex {
 public:
  CPairIndex(const CAlgo& algo, const std::vector<SParam>& ident, std::vector<uint32_t>& slots)
      : algo(algo), ident(ident), slots(slots) {}

  void Build() {
    size_t size = 16;
    while (size < 2 * ident.size()) size *= 2;
    mask = size - 1;
    slots.assign(size, 0);
    for (size_t k = 0; k < ident.size(); ++k) {
      const SParam& param = ident[k];
      size_t slot = Hash(param) & mask;
      for (; slots[slot] != 0; slot = (slot + 1) & mask) {
        if (algo.SameParam(ident[slots[slot] - 1], param)) break;
      }
      if (slots[slot] == 0) slots[slot] = static_cast<uint32_t>(k + 1);
    }
  }

  bool Contains(const SParam& param) const {
    for (size_t slot = Hash(param) & mask; slots[slot] != 0; slot = (slot + 1) & mask) {
      if (algo.SameParam(ident[slots[slot] - 1], param)) return true;
    }
    return false;
  }

 private:
  uint64_t Hash(const SParam& param) const {
    return HashText(algo.View(param.value), HashText(algo.View(param.name), 0x51ED27ull));
  }

  const CAlgo& algo;
  const std::vector<SParam>& ident;
  std::vector<uint32_t>& slots;
  size_t mask = 0;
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
  // A report shows the list as the sort leaves it. The host's path only
  // needs the first agreeing candidate in that order, and finds it without
  // moving the candidates: it judges them in record order, and asks the
  // sort's order only when several of the greatest count agree.
  if (Recording() != nullptr) return SortAndSelect(data, len, out, outLen);
  return ParseAndSelect(data, len, out, outLen);
}

template <typename Delivered>
SEcuVariant* CPsaAlgo::FirstAgreeingInSortOrder(Delivered& delivered) {
  std::vector<SEcuVariant>& variants = ecuVariants.variants;
  auto agrees = [&delivered](const SEcuVariant& variant) {
    for (const SParam& param : variant.Params()) {
      if (!delivered(param)) return false;
    }
    return true;
  };
  // The sort puts every candidate of a greater count first: the answer is
  // an agreeing candidate of the greatest count that any agreeing one has.
  SEcuVariant* first = nullptr;
  size_t sameCount = 0;
  for (SEcuVariant& variant : variants) {
    if (first != nullptr && variant.paramCount < first->paramCount) continue;
    if (!agrees(variant)) continue;
    if (first == nullptr || variant.paramCount > first->paramCount) {
      first = &variant;
      sameCount = 1;
    } else {
      ++sameCount;
    }
  }
  if (sameCount < 2) return first;
  // Several: the first of them in the sort's order.
  const uint32_t count = first->paramCount;
  for (uint32_t place : SortedPositions()) {
    SEcuVariant& variant = variants[place];
    if (variant.paramCount == count && agrees(variant)) return &variant;
  }
  return first;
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
  const bool indexed = ident.size() > kDirect;
  CPairIndex index(*this, ident, Scratch());
  if (indexed) index.Build();
  auto delivered = [&](const SParam& expected) {
    if (indexed) return index.Contains(expected);
    for (const SParam& param : ident) {
      if (SameParam(param, expected)) return true;
    }
    return false;
  };

  std::vector<SEcuVariant>& variants = ecuVariants.variants;
  // A report judges every candidate and every expected parameter.
  SDecision* decision = Recording();
  if (decision == nullptr) return FirstAgreeingInSortOrder(delivered);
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
