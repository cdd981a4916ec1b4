/*
 * Searches the candidates for expected parameters equal in name and value to one configured
 * identification parameter, and answers only when the whole list holds a single match.
 * SelectVariant reads the parsed record and its lists, so parsing has to come first. While a
 * decision is being recorded, the same search also fills it in without changing the answer.
 */
#include "algorithms/fiat_algo.h"

#include <string_view>

namespace bqx {

CFiatAlgo::CFiatAlgo(int32_t id, const SFiatParameters& params) : CAlgo(id), parameters(params) {}

bool CFiatAlgo::FindVariant(const char* data, int32_t len, char* out, int32_t* outLen) {
  return ParseAndSelect(data, len, out, outLen);
}

SEcuVariant* CFiatAlgo::SelectVariant() {
  SDecision* decision = Recording();
  const SParam* isoCode = FindIdentParam(Parsed(), parameters.isoCodeName);
  if (decision != nullptr) {
    decision->rule = ERule::kIsoCode;
    decision->lookedUp = {parameters.isoCodeName};
    // Done before the early return, so that a decision lists the candidates even without an ISO
    // code; the loops below index them by place.
    RecordCandidates(*decision, &decision->lookedUp);
  }
  if (isoCode == nullptr) {
    if (decision != nullptr) decision->reason = EReason::kNoIsoCodeParam;
    return nullptr;
  }

  // Every expected parameter of every candidate is looked at: a second hit,
  // in another candidate or the same one, means no answer.
  CEcuVariantList& variants = ecuVariants.variants;
  const SHostRecord& record = Parsed();
  const std::string_view isoName = View(isoCode->name);
  const std::string_view isoValue = View(isoCode->value);
  uint64_t hits = 0;
  size_t chosen = 0;
  for (size_t i = 0; i < variants.size(); ++i) {
    for (const SParam& q : variants.Params(i)) {
      if (!record.TextIs(q.name, isoName) || !record.TextIs(q.value, isoValue)) continue;
      ++hits;
      chosen = i;
      if (decision != nullptr) ++decision->candidates[i].hits;
    }
  }

  if (decision != nullptr) {
    decision->hasIsoCode = true;
    decision->isoCodeValue = isoCode->value;
    decision->hits = hits;
    STie carriers;
    for (size_t i = 0; i < variants.size(); ++i) {
      SCandidateDecision& candidate = decision->candidates[i];
      candidate.qualifies = candidate.hits > 0;
      if (candidate.qualifies) carriers.candidates.push_back(i);
    }
    if (hits == 1) {
      decision->outcome = EOutcome::kChosen;
      decision->reason = EReason::kOnlyIsoCodeCarrier;
      decision->chosen = chosen;
    } else if (hits == 0) {
      decision->reason = EReason::kNoIsoCodeCarrier;
    } else {
      // Hits count parameters, not candidates: one candidate listing the pair twice gives hits 2,
      // ambiguous although carriers holds a single place.
      decision->outcome = EOutcome::kAmbiguous;
      decision->reason = EReason::kManyIsoCodeCarriers;
      decision->ties.push_back(carriers);
    }
  }
  // Without a hit, chosen is still 0, a place that an empty list does not have.
  return hits == 1 ? &variants[chosen] : nullptr;
}

}  // namespace bqx
