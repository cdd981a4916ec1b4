#include "algorithms/mercedes_algo.h"

#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/bucket_choice.h"

namespace bqx {

namespace {

// value is a text of the record: it holds no "|" and no zero byte.
bool Is(const CAlgo& algo, const SParam& param, std::string_view name, std::string_view value) {
  return algo.Parsed().TextIs(param.name, name) && algo.Parsed().TextIs(param.value, value);
}

// A group in words, from the table.
std::string GroupWords(size_t group) {
  if (group < 1 || group > kMercedesGroupCount) return "no group";
  const SMercedesGroup& g = kMercedesGroups[group - 1];
  auto value = [&g](size_t k) {
    if (g.identCount == 1) return "the single value";
    return g.values[k] == 0 ? "first value" : "second value";
  };
  std::string words = "group " + std::to_string(group) + " (expects ";
  if (g.expectedCount == 1) words += "only ";
  for (size_t k = 0; k < g.expectedCount; ++k) {
    words += std::string(k == 0 ? "" : " and ") + g.names[k] + " = " + value(k);
  }
  return words + ")";
}

constexpr SReason kSingleInGroup = {"single-in-group", nullptr, [](const CAlgo&, const SDecision& d) {
                                      return "chosen by " + GroupWords(d.bucket) + ", its only member";
                                    }};
constexpr SReason kEveryGroupTied = {"every-group-tied", nullptr, [](const CAlgo&, const SDecision&) {
                                       return std::string("ambiguous: every group that had members had more than one");
                                     }};
constexpr SReason kNotOneOrTwo = {"not-one-or-two-parameters",
                                  "the rule answers only with 1 or 2 identification parameters",
                                  [](const CAlgo& algo, const SDecision&) {
                                    return "the record has " + std::to_string(algo.GetIdentParams().params.size()) +
                                           " identification parameters; the rule answers only with 1 or 2";
                                  }};
constexpr SReason kNoGroup = {"no-group", "no candidate falls into any group", [](const CAlgo&, const SDecision&) {
                                return std::string("no candidate falls into any group");
                              }};

const CGroupRule kGroupRule;

// The table's names as texts whose lengths are known before any call, and
// the most parameters any group expects.
struct SGroupTexts {
  std::string_view names[kMercedesGroupCount][2] = {};
  size_t mostExpected = 0;
};
constexpr SGroupTexts GroupTexts() {
  SGroupTexts texts;
  for (size_t g = 0; g < kMercedesGroupCount; ++g) {
    const SMercedesGroup& group = kMercedesGroups[g];
    for (size_t k = 0; k < group.expectedCount; ++k) texts.names[g][k] = group.names[k];
    if (group.expectedCount > texts.mostExpected) texts.mostExpected = group.expectedCount;
  }
  return texts;
}
constexpr SGroupTexts kGroupTexts = GroupTexts();

}  // namespace

CMercedesAlgo::CMercedesAlgo(int32_t id, const SMercedesParameters& params) : CAlgo(id), parameters(params) {}

bool CMercedesAlgo::FindVariant(const char* data, int32_t len, char* out, int32_t* outLen) {
  // The groups compare by position, not by the configured names: the
  // counting flow's counts would never be read, so, unlike the flow the
  // rule is described with, the candidates are not counted (for speed) and
  // are taken as the record lists them.
  return ParseAndSelect(data, len, out, outLen);
}

const CRule& CMercedesAlgo::Rule() const { return kGroupRule; }

int CMercedesAlgo::GroupOf(const SEcuVariant& variant, size_t identCount, std::string_view p0,
                           std::string_view p1) const {
  const CParamRange e = ecuVariants.variants.Params(variant);
  // A candidate expecting more than any group does falls into none.
  if (e.size() > kGroupTexts.mostExpected) return 0;
  const std::string_view values[2] = {p0, p1};
  for (size_t g = 0; g < kMercedesGroupCount; ++g) {
    const SMercedesGroup& group = kMercedesGroups[g];
    if (group.identCount != identCount || group.expectedCount != e.size()) continue;
    bool agrees = true;
    for (size_t k = 0; k < group.expectedCount && agrees; ++k) {
      agrees = Is(*this, e[k], kGroupTexts.names[g][k], values[group.values[k]]);
    }
    if (agrees) return static_cast<int>(g + 1);
  }
  return 0;
}

SEcuVariant* CMercedesAlgo::SelectVariant() {
  SDecision* decision = Recording();
  if (decision != nullptr) {
    decision->lookedUp = {parameters.diagName, parameters.mbNumberName};
    RecordCandidates(*decision, nullptr);
  }
  const std::vector<SParam>& ident = identParams.params;
  const size_t identCount = ident.size();
  if (identCount != 1 && identCount != 2) {
    if (decision != nullptr) decision->reason = &kNotOneOrTwo;
    return nullptr;
  }
  const std::string_view p0 = View(ident[0].value);
  const std::string_view p1 = identCount == 2 ? View(ident[1].value) : std::string_view();

  // Bucket g - 1 holds group g.
  uint32_t members[kMercedesGroupCount];
  SEcuVariant* last[kMercedesGroupCount];
  CBucketChoice choice(members, last, kMercedesGroupCount);
  CEcuVariantList& variants = ecuVariants.variants;
  for (size_t i = 0; i < variants.size(); ++i) {
    const int group = GroupOf(variants[i], identCount, p0, p1);
    if (decision != nullptr) {
      decision->candidates[i].bucket = static_cast<size_t>(group);
      decision->candidates[i].qualifies = group > 0;
    }
    if (group > 0) choice.Add(static_cast<size_t>(group - 1), variants[i]);
  }
  SEcuVariant* chosen = choice.Chosen();

  if (decision != nullptr) {
    choice.RecordOutcome(*decision, variants.data(), [](size_t bucket) { return bucket + 1; },
                         {&kSingleInGroup, &kEveryGroupTied, &kNoGroup});
  }
  return chosen;
}

// ---------------------------------------------------------------------------
// The group kind's words and lint judgement

const char* CGroupRule::Kind() const { return "group"; }
bool CGroupRule::Answers() const { return true; }
const char* CGroupRule::ByPosition() const {
  return "takes the first and second identification parameters by position";
}

std::string CGroupRule::CandidateWords(const CAlgo&, const SDecision& d, size_t place) const {
  return GroupWords(d.candidates[place].bucket);
}

void CGroupRule::Notes(const CAlgo& algo, const SDecision& d, std::vector<std::string>& notes) const {
  if (d.parsed) {
    notes.push_back(std::string("the rule compares by position: the first identification value counts as the ") +
                    kMercedesDiag + " value, the second as the MB number, whatever their names");
  }
  CBucketChoice::TieNotes(algo, d, "group ", " candidates (", notes);
}

// The positional rule knows three shapes: DIAG then MB_NUMBER (the first and
// second identification values: group 1), DIAG alone (the only value: group
// 4; the first of two: group 2) and MB_NUMBER alone (the only value: group
// 5; the second of two: group 3); the first group with a single member
// answers. DIAG then MB_NUMBER and DIAG alone are chosen exactly when no
// other candidate has the same shape and values; MB_NUMBER alone as well,
// with its value alone when no DIAG-alone candidate expects that value, else
// after a first value that no candidate expects.
void CGroupRule::Judge(const SLintCase& lint, std::vector<SLintVerdict>& verdicts) const {
  const std::vector<SLintCandidate>& all = lint.candidates;
  const SInterned& in = lint.interned;
  const std::vector<std::string>& names = lint.names;
  const std::string& unexpected = lint.unexpected;
  enum EShape { kPair, kDiag, kMb, kOther };
  // The shapes as the rule's table gives them: group 1's, group 2's (that
  // of group 4 too) and group 3's (that of group 5 too).
  auto hasShape = [](const std::vector<SLintPair>& e, const SMercedesGroup& group) {
    if (e.size() != group.expectedCount) return false;
    for (size_t k = 0; k < e.size(); ++k) {
      if (e[k].name != group.names[k]) return false;
    }
    return true;
  };
  auto shapeOf = [&hasShape](const SLintCandidate& c) {
    if (hasShape(c.expected, kMercedesGroups[0])) return kPair;
    if (hasShape(c.expected, kMercedesGroups[1])) return kDiag;
    if (hasShape(c.expected, kMercedesGroups[2])) return kMb;
    return kOther;
  };
  // By shape and values.
  std::unordered_map<uint64_t, std::vector<size_t>> members;
  members.reserve(all.size());
  auto key = [](EShape shape, uint64_t first, uint64_t second) { return uint64_t{shape} << 62 | first << 31 | second; };
  auto keyOf = [&](size_t i, EShape shape) {
    const std::vector<uint32_t>& pairs = in.pairs[i];
    return key(shape, in.pairValue[pairs[0]], shape == kPair ? in.pairValue[pairs[1]] : 0);
  };
  std::vector<EShape> shapes(all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    shapes[i] = shapeOf(all[i]);
    if (shapes[i] != kOther) members[keyOf(i, shapes[i])].push_back(i);
  }
  const std::string first = names.size() > 0 ? names[0] : kMercedesDiag;
  const std::string second = names.size() > 1 ? names[1] : kMercedesMbNumber;
  for (size_t i = 0; i < all.size(); ++i) {
    SLintVerdict& v = verdicts[i];
    const std::vector<SLintPair>& e = all[i].expected;
    if (shapes[i] == kOther) {
      if (v.kind != EVerdict::kDuplicate) {
        v.kind = EVerdict::kUnreachable;
        v.why = std::string("the positional rule knows only ") + kMercedesDiag + " then " + kMercedesMbNumber + ", " +
                kMercedesDiag + " alone and " + kMercedesMbNumber + " alone";
      }
      continue;
    }
    SOthers others;
    others.Add(members[keyOf(i, shapes[i])], i);
    v.hasPart = true;
    if (shapes[i] == kPair) {
      v.part = {{first, e[0].value}, {second, e[1].value}};
    } else if (shapes[i] == kDiag) {
      v.part = {{first, e[0].value}};
    } else {
      // With the value alone, a DIAG-alone candidate of that value comes first.
      const auto diag = members.find(key(kDiag, in.pairValue[in.pairs[i][0]], 0));
      const bool diagAlone = diag != members.end() && diag->second.size() == 1;
      v.part = diagAlone ? std::vector<SLintPair>{{first, unexpected}, {second, e[0].value}}
                         : std::vector<SLintPair>{{second, e[0].value}};
    }
    if (v.kind == EVerdict::kDuplicate) continue;
    if (others.Empty()) {
      v.kind = EVerdict::kSelectable;
    } else {
      v.kind = EVerdict::kTies;
      v.why = "ties with " + PlaceList(all, others) + " (with " + Escape(PartText(v.part)) +
              ": the same group, and a group of several is passed over)";
    }
  }
}

}  // namespace bqx
