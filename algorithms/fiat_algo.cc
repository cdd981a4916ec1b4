#include "algorithms/fiat_algo.h"

#include <string_view>
#include <vector>

namespace bqx {

namespace {

// The ECU's ISO code as the words show it, "IsoCode = "4711"".
std::string IsoCodeWords(const CAlgo& algo, const SDecision& d) {
  const SParam* isoCode = FindIdentParam(algo.Parsed(), d.lookedUp[0]);
  return Escape(d.lookedUp[0]) + " = " + Quote(isoCode != nullptr ? algo.Text(isoCode->value) : "");
}

uint64_t Hits(const SDecision& d) {
  uint64_t hits = 0;
  for (const SCandidateDecision& c : d.candidates) hits += c.tally;
  return hits;
}

constexpr SReason kOnlyCarrier = {"only-iso-code-carrier", nullptr, [](const CAlgo& algo, const SDecision& d) {
                                    return "chosen: the only candidate expecting the ECU's ISO code " +
                                           IsoCodeWords(algo, d);
                                  }};
constexpr SReason kNoIsoCodeParam = {
    "no-iso-code-parameter", "the ECU delivered no identification parameter named the ISO code's name",
    [](const CAlgo&, const SDecision& d) {
      return "the ECU delivered no identification parameter named " + Quote(d.lookedUp[0]);
    }};
constexpr SReason kNoCarrier = {"no-iso-code-carrier", "no candidate expects the ECU's ISO code",
                                [](const CAlgo& algo, const SDecision& d) {
                                  return "no candidate expects the ECU's ISO code " + IsoCodeWords(algo, d);
                                }};
constexpr SReason kManyCarriers = {"many-iso-code-carriers", nullptr, [](const CAlgo& algo, const SDecision& d) {
                                     return "ambiguous: " + std::to_string(Hits(d)) +
                                            " expected parameters carry the ISO code " + IsoCodeWords(algo, d) +
                                            " (candidates " + IdList(algo, d, d.ties.front().candidates) +
                                            "); exactly one must";
                                   }};

const CIsoCodeRule kIsoCodeRule;

}  // namespace

CFiatAlgo::CFiatAlgo(int32_t id, const SFiatParameters& params) : CAlgo(id), parameters(params) {}

bool CFiatAlgo::FindVariant(const char* data, int32_t len, char* out, int32_t* outLen) {
  return ParseAndSelect(data, len, out, outLen);
}

const CRule& CFiatAlgo::Rule() const { return kIsoCodeRule; }

SEcuVariant* CFiatAlgo::SelectVariant() {
  SDecision* decision = Recording();
  const SParam* isoCode = FindIdentParam(Parsed(), parameters.isoCodeName);
  if (decision != nullptr) {
    decision->lookedUp = {parameters.isoCodeName};
    RecordCandidates(*decision, &decision->lookedUp);
  }
  if (isoCode == nullptr) {
    if (decision != nullptr) decision->reason = &kNoIsoCodeParam;
    return nullptr;
  }

  // Every expected parameter of every candidate is looked at: a second hit,
  // in another candidate or the same one, means no answer.
  CEcuVariantList& variants = ecuVariants.variants;
  const SHostRecord& record = Parsed();
  // The name found holds the configured name's bytes.
  const std::string_view isoName = parameters.isoCodeName;
  const std::string_view isoValue = View(isoCode->value);
  // One pass over the flat list of every expected parameter; a hit's
  // candidate is found from the last hit's on.
  uint64_t hits = 0;
  size_t chosen = 0;
  const SParam* const all = variants.AllParams();
  const size_t total = variants.TotalParams();
  // The first bytes of the name and of the value sift together, as one
  // number in one test whose outcome seldom changes (two tests would branch
  // on the name's first byte, which names of the ISO code's own make
  // unpredictable); what passes is compared in full.
  const auto* const text = reinterpret_cast<const unsigned char*>(record.text);
  const unsigned firsts =
      static_cast<unsigned char>(isoName[0]) | static_cast<unsigned>(static_cast<unsigned char>(isoValue[0])) << 8;
  for (size_t j = 0; j < total; ++j) {
    const SParam& q = all[j];
    if ((text[q.name] | static_cast<unsigned>(text[q.value]) << 8) != firsts) continue;
    if (!record.TextIs(q.name, isoName) || !record.TextIs(q.value, isoValue)) continue;
    ++hits;
    chosen = variants.HolderOf(j, chosen);
    if (decision != nullptr) ++decision->candidates[chosen].tally;
  }

  if (decision != nullptr) {
    STie carriers;
    for (size_t i = 0; i < variants.size(); ++i) {
      SCandidateDecision& candidate = decision->candidates[i];
      candidate.qualifies = candidate.tally > 0;
      if (candidate.qualifies) carriers.candidates.push_back(i);
    }
    if (hits == 1) {
      decision->outcome = EOutcome::kChosen;
      decision->reason = &kOnlyCarrier;
      decision->chosen = chosen;
    } else if (hits == 0) {
      decision->reason = &kNoCarrier;
    } else {
      decision->outcome = EOutcome::kAmbiguous;
      decision->reason = &kManyCarriers;
      decision->ties.push_back(carriers);
    }
  }
  return hits == 1 ? &variants[chosen] : nullptr;
}

// ---------------------------------------------------------------------------
// The ISO code kind's words and lint judgement

const char* CIsoCodeRule::Kind() const { return "iso-code"; }
bool CIsoCodeRule::Answers() const { return true; }

std::string CIsoCodeRule::CandidateWords(const CAlgo&, const SDecision& d, size_t place) const {
  if (d.reason == &kNoIsoCodeParam) return "";
  const uint64_t hits = d.candidates[place].tally;
  return "carries the ISO code " + std::to_string(hits) + (hits == 1 ? " time" : " times");
}

// The rule chooses the only candidate with an expected parameter that
// carries the ECU's ISO code (the first identification parameter of the ISO
// code's name), counting every such parameter of every candidate: the part
// is that one parameter, for a value that exactly one expected parameter of
// the record carries.
void CIsoCodeRule::Judge(const SLintCase& lint, std::vector<SLintVerdict>& verdicts) const {
  const std::vector<SLintCandidate>& all = lint.candidates;
  const SInterned& in = lint.interned;
  const std::string isoName = lint.names.empty() ? std::string() : lint.names[0];
  std::vector<uint32_t> carriers(in.pairText.size(), 0);
  std::vector<std::vector<size_t>> carriedBy(in.pairText.size());
  for (size_t i = 0; i < all.size(); ++i) {
    for (uint32_t p : in.pairs[i]) {
      if (in.pairText[p].name != isoName) continue;
      ++carriers[p];
      if (carriedBy[p].empty() || carriedBy[p].back() != i) carriedBy[p].push_back(i);
    }
  }
  for (size_t i = 0; i < all.size(); ++i) {
    SLintVerdict& v = verdicts[i];
    if (v.kind == EVerdict::kDuplicate) continue;
    uint32_t tried = UINT32_MAX;
    for (uint32_t p : in.pairs[i]) {
      if (in.pairText[p].name != isoName) continue;
      if (carriers[p] == 1) {
        v.kind = EVerdict::kSelectable;
        v.part = {in.pairText[p]};
        v.hasPart = true;
        break;
      }
      if (tried == UINT32_MAX) tried = p;
    }
    if (v.kind == EVerdict::kSelectable) continue;
    if (tried == UINT32_MAX) {
      v.kind = EVerdict::kUnreachable;
      v.why = "expects no " + Escape(isoName) + ", so it never carries the ISO code";
      continue;
    }
    v.part = {in.pairText[tried]};
    v.hasPart = true;
    SOthers others;
    others.Add(carriedBy[tried], i);
    if (others.Empty()) {
      v.kind = EVerdict::kNeverAgrees;
      v.why = "expects " + Escape(isoName) + " = " + Quote(in.pairText[tried].value) +
              " more than once, and exactly one expected parameter may carry the ISO code";
    } else {
      v.kind = EVerdict::kTies;
      v.why = "ties with " + PlaceList(all, others) + " (with " + Escape(PartText(v.part)) + ": " +
              std::to_string(carriers[tried]) + " expected parameters carry the ISO code; exactly one must)";
    }
  }
}

}  // namespace bqx
