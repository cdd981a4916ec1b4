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

  const SParam* isoCode = FindIdentParam(parameters.isoCodeName);
  if (isoCode == nullptr) return false;

  // Every expected parameter of every candidate is looked at: a second hit,
  // in another candidate or the same one, means no answer.
  const SEcuVariant* chosen = nullptr;
  uint64_t hits = 0;
  for (const SEcuVariant& variant : ecuVariants.variants) {
    for (const SParam& q : variant.params) {
      if (q.name == isoCode->name && q.value == isoCode->value) {
        ++hits;
        chosen = &variant;
      }
    }
  }
  if (chosen == nullptr || hits != 1) return false;
  trace.Print("Ecu Variant has been found \n");
  return OutputEcuVariant(*chosen, out, outLen);
}

SEcuVariant* CFiatAlgo::SelectVariant() { return nullptr; }
