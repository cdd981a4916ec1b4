#include "algorithms/mercedes_algo.h"


namespace {

// The expected-parameter names recognised in the candidates. They are fixed:
// the configured names only say what the host calls its own parameters.
const char kDiag[] = "DIAG";
const char kMbNumber[] = "MB_NUMBER";

bool Is(const CAlgo& algo, const SParam& param, const char* name, const char* value) {
  return SameChars(algo.Text(param.name), name) && SameChars(algo.Text(param.value), value);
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

int CMercedesAlgo::GroupOf(const SEcuVariant& variant) const {
  const std::vector<SParam>& ident = identParams.params;
  if (ident.size() != 1 && ident.size() != 2) return 0;
  return GroupOf(variant, ident.size(), Text(ident[0].value), ident.size() == 2 ? Text(ident[1].value) : nullptr);
}

SGroupChoice CMercedesAlgo::ChooseByGroup() {
  SGroupChoice choice;
  const std::vector<SParam>& ident = identParams.params;
  const size_t identCount = ident.size();
  if (identCount != 1 && identCount != 2) return choice;
  const char* p0 = Text(ident[0].value);
  const char* p1 = identCount == 2 ? Text(ident[1].value) : nullptr;

  SEcuVariant* remembered[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  for (SEcuVariant& variant : ecuVariants.variants) {
    const int group = GroupOf(variant, identCount, p0, p1);
    if (group == 0) continue;
    ++choice.members[group];
    remembered[group] = &variant;
  }
  for (int group = 1; group <= 5; ++group) {
    if (choice.members[group] == 1) {
      choice.group = group;
      choice.chosen = remembered[group];
      break;
    }
  }
  return choice;
}

SEcuVariant* CMercedesAlgo::SelectVariant() { return ChooseByGroup().chosen; }
