#include "algorithms/fiat_algo.h"

#include "trace/debug.h"

CFiatAlgo::CFiatAlgo(int32_t id, const SFiatParameters& params) : CAlgo(id), parameters(params) {}

bool CFiatAlgo::FindVariant(const char* data, int32_t len, char* out, int32_t* outLen) {
  C_Debug& trace = C_Debug::GetInstance();
  if (!BuildEcuDatas(data, len)) {
    trace.Print("CAlgo::BuildEcuDatas NOK \n");
    return false;
  }
  trace.Print("CAlgo::BuildEcuDatas OK \n");

  const SIsoCodeMatch match = MatchIsoCode();
  if (match.chosen == nullptr || match.hits != 1) return false;
  trace.Print("Ecu Variant has been found \n");
  return OutputEcuVariant(*match.chosen, out, outLen);
}

SIsoCodeMatch CFiatAlgo::MatchIsoCode(bool perCandidate) const {
  SIsoCodeMatch match;
  match.isoCode = FindIdentParam(parameters.isoCodeName);
  if (match.isoCode == nullptr) return match;
  if (perCandidate) match.hitsByCandidate.assign(ecuVariants.variants.size(), 0);

  // Every expected parameter of every candidate is looked at: a second hit,
  // in another candidate or the same one, means no answer.
  for (size_t i = 0; i < ecuVariants.variants.size(); ++i) {
    const SEcuVariant& variant = ecuVariants.variants[i];
    for (const SParam& q : variant.Params()) {
      if (SameParam(q, *match.isoCode)) {
        ++match.hits;
        match.chosen = &variant;
        if (perCandidate) ++match.hitsByCandidate[i];
      }
    }
  }
  return match;
}

SEcuVariant* CFiatAlgo::SelectVariant() { return nullptr; }
