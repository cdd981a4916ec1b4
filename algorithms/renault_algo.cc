#include "algorithms/renault_algo.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "core/bucket_choice.h"

namespace bqx {

namespace {

std::string IdentCount(const CAlgo& algo) { return std::to_string(algo.GetIdentParams().params.size()); }

constexpr SReason kSingleAtLevel = {"single-at-level", nullptr, [](const CAlgo& algo, const SDecision& d) {
                                      return "chosen at level " + std::to_string(d.bucket) + " of " + IdentCount(algo) +
                                             ": the only candidate there that agrees completely";
                                    }};
constexpr SReason kEveryLevelTied = {"every-level-tied", nullptr, [](const CAlgo&, const SDecision&) {
                                       return std::string(
                                           "ambiguous: every level that had a completely agreeing "
                                           "candidate had more than one");
                                     }};
constexpr SReason kNoIdentParams = {
    "no-identification-parameters", "the record has no identification parameters, so there is no level to try",
    [](const CAlgo&, const SDecision&) {
      return std::string("the record has no identification parameters, so there is no level to try");
    }};
constexpr SReason kNoLevel = {
    "no-level", "no candidate agrees completely at any level", [](const CAlgo& algo, const SDecision&) {
      return "no candidate agrees completely at any level from " + IdentCount(algo) + " down to 1";
    }};

const CLevelRule kLevelRule;

}  // namespace

CRenaultAlgo::CRenaultAlgo(int32_t id, const SRenaultParameters& params)
    : CAlgo(id), parameters(params), names{params.diagVersionName, params.softVersion1Name, params.softVersion2Name} {}

bool CRenaultAlgo::FindVariant(const char* data, int32_t len, char* out, int32_t* outLen) {
  // A candidate qualifies at its count's level only if it expects no more
  // parameters than that level, and the levels end at the number of
  // identification parameters: one expecting more is never counted.
  return CountAndSelect(3, names, data, len, out, outLen, ECountLimit::kUpToIdentCount);
}

const CRule& CRenaultAlgo::Rule() const { return kLevelRule; }

size_t CRenaultAlgo::QualifyingLevel(const SEcuVariant& variant, size_t identCount) const {
  const int32_t count = MatchCount(variant);
  if (count < 1) return 0;
  const size_t level = static_cast<size_t>(count);
  if (level > identCount || ecuVariants.variants.ParamCount(variant) > level) return 0;
  return level;
}

SEcuVariant* CRenaultAlgo::SelectVariant() {
  // Levels run from the number of all identification parameters down to 1; a
  // candidate qualifies at level L when its count is L and it expects at most
  // L parameters, so it qualifies at one level at most. Levels are tallied in
  // one pass instead of one scan per level; bucket 0 is the highest level.
  SDecision* decision = Recording();
  const size_t levels = identParams.params.size();
  if (decision != nullptr) {
    decision->lookedUp = {parameters.diagVersionName, parameters.softVersion1Name, parameters.softVersion2Name};
    RecordCandidates(*decision, &decision->lookedUp);
  }
  // Only levels up to the highest one any candidate qualifies at can hold
  // one: buckets for those, bucket 0 the highest; a few on the stack.
  CEcuVariantList& variants = ecuVariants.variants;
  size_t top = 0;
  for (const SEcuVariant& variant : variants) top = std::max(top, QualifyingLevel(variant, levels));
  constexpr size_t kFewLevels = 16;
  uint32_t fewMembers[kFewLevels];
  SEcuVariant* fewLast[kFewLevels];
  std::vector<uint32_t> members(top > kFewLevels ? top : 0);
  std::vector<SEcuVariant*> last(top > kFewLevels ? top : 0);
  CBucketChoice choice(top > kFewLevels ? members.data() : fewMembers, top > kFewLevels ? last.data() : fewLast, top);
  for (size_t i = 0; i < variants.size(); ++i) {
    const size_t level = QualifyingLevel(variants[i], levels);
    if (decision != nullptr) {
      decision->candidates[i].bucket = level;
      decision->candidates[i].qualifies = level > 0;
    }
    if (level > 0) choice.Add(top - level, variants[i]);
  }
  SEcuVariant* chosen = choice.Chosen();

  if (decision != nullptr) {
    // The record shows every candidate's count, also of those the flow did
    // not count because they can never qualify.
    CountEvery(3, names);
    for (size_t i = 0; i < variants.size(); ++i) {
      decision->candidates[i].tally = static_cast<uint64_t>(MatchCount(variants[i]));
    }
    choice.RecordOutcome(*decision, variants.data(), [top](size_t bucket) { return top - bucket; },
                         {&kSingleAtLevel, &kEveryLevelTied, levels == 0 ? &kNoIdentParams : &kNoLevel});
  }
  return chosen;
}

// ---------------------------------------------------------------------------
// The level kind's words and lint judgement

const char* CLevelRule::Kind() const { return "level"; }
bool CLevelRule::Answers() const { return true; }

std::string CLevelRule::CandidateWords(const CAlgo& algo, const SDecision& d, size_t place) const {
  const SCandidateDecision& c = d.candidates[place];
  const uint32_t expected = algo.GetEcuVariants().variants.ParamCount(algo.Decided(d, place));
  return "count " + std::to_string(c.tally) + " of " + std::to_string(expected) + " expected; " +
         (c.bucket > 0 ? "qualifies at level " + std::to_string(c.bucket) : "qualifies at no level");
}

void CLevelRule::Notes(const CAlgo& algo, const SDecision& d, std::vector<std::string>& notes) const {
  CBucketChoice::TieNotes(algo, d, "level ", " candidates tie (", notes);
}

// The rule counts a candidate's expectations that agree with the first
// identification parameter of each of its three names; the candidate
// qualifies when all of them agree, at the level of their number if that
// many parameters are delivered, and the highest level with a single
// qualifier answers. Delivering exactly its own expectations leaves no level
// above its own, so it is chosen if and only if no other candidate of the
// same number of expectations agrees with it: one whose names and values are
// all among its own.
void CLevelRule::Judge(const SLintCase& lint, std::vector<SLintVerdict>& verdicts) const {
  const std::vector<SLintCandidate>& all = lint.candidates;
  const SInterned& in = lint.interned;
  const std::vector<std::string>& counted = lint.names;
  // Candidates that can qualify, keyed by their count and distinct pairs.
  std::unordered_map<uint64_t, std::vector<size_t>> qualifiers;
  std::vector<std::vector<uint32_t>> sets(all.size());
  std::vector<bool> usable(all.size(), false);
  qualifiers.reserve(all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    SLintVerdict& v = verdicts[i];
    const SLintCandidate& c = all[i];
    std::string why;
    bool contradicts = false;
    if (c.expected.empty()) why = "expects nothing, and the rule needs a count of at least 1";
    for (size_t j = 0; j < c.expected.size() && why.empty(); ++j) {
      const SLintPair& p = c.expected[j];
      if (std::find(counted.begin(), counted.end(), p.name) == counted.end()) {
        why = "expects " + Escape(p.name) + ", which the rule never counts";
        break;
      }
      for (size_t k = 0; k < j; ++k) {
        if (c.expected[k].name != p.name || c.expected[k].value == p.value) continue;
        why = "expects two values of " + Escape(p.name) + " (" + Quote(c.expected[k].value) + " and " + Quote(p.value) +
              "), and the rule compares one: it never agrees completely";
        contradicts = true;
        break;
      }
    }
    if (!why.empty()) {
      if (v.kind != EVerdict::kDuplicate) {
        v.kind = contradicts ? EVerdict::kNeverAgrees : EVerdict::kUnreachable;
        v.why = why;
      }
      continue;
    }
    usable[i] = true;
    sets[i] = DistinctSorted(in.pairs[i]);
    qualifiers[HashOf(c.expected.size(), sets[i])].push_back(i);
  }
  for (size_t i = 0; i < all.size(); ++i) {
    if (!usable[i]) continue;
    SLintVerdict& v = verdicts[i];
    const std::vector<uint32_t>& set = sets[i];
    // Every subset of at most three pairs (one value for each name).
    SOthers rivals;
    for (uint32_t mask = 1; mask < (1u << set.size()); ++mask) {
      std::vector<uint32_t> subset;
      for (size_t b = 0; b < set.size(); ++b) {
        if ((mask >> b) & 1) subset.push_back(set[b]);
      }
      const auto at = qualifiers.find(HashOf(all[i].expected.size(), subset));
      if (at == qualifiers.end()) continue;
      // A hash shared by another key holds candidates of that key as well.
      const std::vector<size_t>& group = at->second;
      const size_t count = all[i].expected.size();
      if (sets[group.front()] == subset && all[group.front()].expected.size() == count &&
          sets[group.back()] == subset && all[group.back()].expected.size() == count) {
        rivals.Add(group, i);
      } else {
        std::vector<size_t> exact;
        for (size_t k : group) {
          if (sets[k] == subset && all[k].expected.size() == count) exact.push_back(k);
        }
        rivals.Add(exact, i);
      }
    }
    v.part = all[i].expected;
    v.hasPart = true;
    if (v.kind == EVerdict::kDuplicate) continue;
    if (rivals.Empty()) {
      v.kind = EVerdict::kSelectable;
    } else {
      v.kind = EVerdict::kTies;
      v.why = "ties with " + PlaceList(all, rivals) + " (with " + Escape(PartText(v.part)) +
              ": both qualify at level " + std::to_string(all[i].expected.size()) +
              ", and a level of several is given up)";
    }
  }
}

}  // namespace bqx
