// The lint report. Each rule's structure is indexed once (below, beside
// each rule's words), so that a record of any size is judged in about
// linear time: for every candidate the index gives the smallest
// identification part that makes the rule choose that place, or why none
// does. The library's own decision, in this process, then checks the
// verdicts within a budget; where it disagrees, the library's decision
// counts.

#include "tools/lint_report.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <unordered_map>

#include "algorithms/mercedes_algo.h"
#include "config/factory.h"
#include "tools/explain_report.h"

using bqx::CAlgo;
using bqx::ERule;
using bqx::kMercedesDiag;
using bqx::kMercedesGroups;
using bqx::kMercedesMbNumber;
using bqx::SAlgoMaker;
using bqx::SDecision;
using bqx::SEcuVariant;
using bqx::SMercedesGroup;
using bqx::SParam;

namespace tool {
namespace {
const char* KindWord(EKind kind) {
  switch (kind) {
    case EKind::kSelectable: return "selectable";
    case EKind::kDuplicate: return "duplicate";
    case EKind::kNeverAgrees: return "never-agrees";
    case EKind::kTies: return "ties";
    case EKind::kShadowed: return "shadowed";
    case EKind::kUnreachable: return "unreachable";
  }
  return "";
}



// Places listed in one reason at most.
constexpr size_t kListed = 5;

std::string Place(const std::vector<SCandidate>& all, size_t i) { return "#" + std::to_string(i + 1) + " " + Escape(all[i].Answer()); }

// The other candidates of some groups (each in record order), for a
// reason: the first few, and how many there are. Collecting them costs at
// most a few places per group, however large, so that a record of many
// candidates alike stays linear.
struct SOthers {
  std::vector<size_t> listed;
  size_t count = 0;

  void Add(const std::vector<size_t>& group, size_t self) {
    const bool in = std::binary_search(group.begin(), group.end(), self);
    count += group.size() - (in ? 1 : 0);
    size_t taken = 0;
    for (size_t k : group) {
      if (taken > kListed) break;
      if (k == self) continue;
      listed.push_back(k);
      ++taken;
    }
  }
  bool Empty() const { return count == 0; }
};

// "#2 8|B, #5 8|B and 3 more"
std::string PlaceList(const std::vector<SCandidate>& all, SOthers others) {
  std::sort(others.listed.begin(), others.listed.end());
  others.listed.erase(std::unique(others.listed.begin(), others.listed.end()), others.listed.end());
  std::string text;
  for (size_t k = 0; k < others.listed.size() && k < kListed; ++k) {
    text += (k == 0 ? "" : ", ") + Place(all, others.listed[k]);
  }
  if (others.count > kListed) text += " and " + std::to_string(others.count - kListed) + " more";
  return text;
}

// A 64-bit mix of a value into a running hash, for keys of a few numbers.
uint64_t Mix(uint64_t hash, uint64_t value) {
  uint64_t z = hash ^ (value + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2));
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

uint64_t HashOf(uint64_t seed, const std::vector<uint32_t>& ids) {
  uint64_t hash = Mix(0, seed);
  for (uint32_t id : ids) hash = Mix(hash, id);
  return hash;
}

// The candidates' expectations as numbers: each distinct name, value and
// (name, value) pair gets one, in the order they first occur. The texts are
// views of the candidates' own strings.
struct SInterned {
  std::vector<std::vector<uint32_t>> pairs;  // per candidate, in its order
  std::vector<SPair> pairText;               // by pair
  std::vector<uint32_t> pairName;            // by pair: its name
  std::vector<uint32_t> pairValue;           // by pair: its value
  std::vector<std::string_view> nameText;    // by name
  std::vector<std::string_view> valueText;   // by value
};

SInterned Intern(const std::vector<SCandidate>& candidates) {
  SInterned in;
  size_t total = 0;
  for (const SCandidate& c : candidates) total += c.expected.size();
  std::unordered_map<std::string_view, uint32_t> nameIds;
  std::unordered_map<std::string_view, uint32_t> valueIds;
  std::unordered_map<uint64_t, uint32_t> pairIds;
  nameIds.reserve(total);
  valueIds.reserve(total);
  pairIds.reserve(total);
  in.pairs.resize(candidates.size());
  for (size_t i = 0; i < candidates.size(); ++i) {
    std::vector<uint32_t>& pairs = in.pairs[i];
    pairs.reserve(candidates[i].expected.size());
    for (const SPair& p : candidates[i].expected) {
      const auto name = nameIds.emplace(p.name, static_cast<uint32_t>(in.nameText.size()));
      if (name.second) in.nameText.push_back(p.name);
      const auto value = valueIds.emplace(p.value, static_cast<uint32_t>(in.valueText.size()));
      if (value.second) in.valueText.push_back(p.value);
      const uint64_t key = uint64_t{name.first->second} << 32 | value.first->second;
      const auto pair = pairIds.emplace(key, static_cast<uint32_t>(in.pairText.size()));
      if (pair.second) {
        in.pairText.push_back(p);
        in.pairName.push_back(name.first->second);
        in.pairValue.push_back(value.first->second);
      }
      pairs.push_back(pair.first->second);
    }
  }
  return in;
}

std::vector<uint32_t> DistinctSorted(std::vector<uint32_t> ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// Of exact copies (same ID, name and expectations in the same order), the
// rule can only ever choose the one it sees first: the rule either takes
// the first or finds them all. The others are its duplicates. The rules see
// the record's order, except the sorting rule, whose sort may put a later
// copy first (sortedAt: each place's position in the rule's order).
void MarkDuplicates(const std::vector<SCandidate>& all, const SInterned& in, const std::vector<size_t>& sortedAt,
                    std::vector<SVerdict>& verdicts) {
  // Candidates by a hash of what they are, sorted, so that copies lie side
  // by side; equal hashes are compared in full.
  std::vector<std::pair<uint64_t, size_t>> byHash(all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    uint64_t hash = Mix(HashOf(static_cast<uint32_t>(all[i].id), in.pairs[i]), std::hash<std::string>()(all[i].name));
    byHash[i] = {hash, i};
  }
  std::sort(byHash.begin(), byHash.end());
  auto same = [&](size_t a, size_t b) {
    return all[a].id == all[b].id && all[a].name == all[b].name && in.pairs[a] == in.pairs[b];
  };
  for (size_t from = 0; from < byHash.size();) {
    size_t to = from + 1;
    while (to < byHash.size() && byHash[to].first == byHash[from].first) ++to;
    // Within one hash, each candidate not yet placed heads a group of its copies.
    std::vector<bool> placed(to - from, false);
    for (size_t head = from; head < to; ++head) {
      if (placed[head - from]) continue;
      std::vector<size_t> group;
      for (size_t k = head; k < to; ++k) {
        if (!placed[k - from] && same(byHash[head].second, byHash[k].second)) {
          placed[k - from] = true;
          group.push_back(byHash[k].second);
        }
      }
      if (group.size() < 2) continue;
      size_t first = group.front();
      for (size_t i : group) {
        if (sortedAt[i] < sortedAt[first]) first = i;
      }
      for (size_t i : group) {
        if (i == first) continue;
        verdicts[i].kind = EKind::kDuplicate;
        verdicts[i].duplicateOf = first;
        verdicts[i].why = "duplicate of " + Place(all, first) + ": the same ID, name and expectations" +
                          (first > i ? ", and the rule's sort puts that one first" : "");
      }
    }
    from = to;
  }
}

// The ISO code rule chooses the only candidate with an expected parameter
// that carries the ECU's ISO code (the first identification parameter of
// the ISO code's name), counting every such parameter of every candidate:
// the part is that one parameter, for a value that exactly one expected
// parameter of the record carries.
void JudgeIsoCode(const std::vector<SCandidate>& all, const SInterned& in, const std::string& isoName,
                  std::vector<SVerdict>& verdicts) {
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
    SVerdict& v = verdicts[i];
    if (v.kind == EKind::kDuplicate) continue;
    uint32_t tried = UINT32_MAX;
    for (uint32_t p : in.pairs[i]) {
      if (in.pairText[p].name != isoName) continue;
      if (carriers[p] == 1) {
        v.kind = EKind::kSelectable;
        v.part = {in.pairText[p]};
        v.hasPart = true;
        break;
      }
      if (tried == UINT32_MAX) tried = p;
    }
    if (v.kind == EKind::kSelectable) continue;
    if (tried == UINT32_MAX) {
      v.kind = EKind::kUnreachable;
      v.why = "expects no " + Escape(isoName) + ", so it never carries the ISO code";
      continue;
    }
    v.part = {in.pairText[tried]};
    v.hasPart = true;
    SOthers others;
    others.Add(carriedBy[tried], i);
    if (others.Empty()) {
      v.kind = EKind::kNeverAgrees;
      v.why = "expects " + Escape(isoName) + " = " + Quote(in.pairText[tried].value) +
              " more than once, and exactly one expected parameter may carry the ISO code";
    } else {
      v.kind = EKind::kTies;
      v.why = "ties with " + PlaceList(all, others) + " (with " + Escape(IdentificationText(v.part)) + ": " +
              std::to_string(carriers[tried]) + " expected parameters carry the ISO code; exactly one must)";
    }
  }
}

// The level rule counts a candidate's expectations that agree with the first
// identification parameter of each of its three names; the candidate
// qualifies when all of them agree, at the level of their number if that
// many parameters are delivered, and the highest level with a single
// qualifier answers. Delivering exactly its own expectations leaves no level
// above its own, so it is chosen if and only if no other candidate of the
// same number of expectations agrees with it: one whose names and values are
// all among its own.
void JudgeLevel(const std::vector<SCandidate>& all, const SInterned& in, const std::vector<std::string>& counted,
                std::vector<SVerdict>& verdicts) {
  // Candidates that can qualify, keyed by their count and distinct pairs.
  std::unordered_map<uint64_t, std::vector<size_t>> qualifiers;
  std::vector<std::vector<uint32_t>> sets(all.size());
  std::vector<bool> usable(all.size(), false);
  qualifiers.reserve(all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    SVerdict& v = verdicts[i];
    const SCandidate& c = all[i];
    std::string why;
    bool contradicts = false;
    if (c.expected.empty()) why = "expects nothing, and the rule needs a count of at least 1";
    for (size_t j = 0; j < c.expected.size() && why.empty(); ++j) {
      const SPair& p = c.expected[j];
      if (std::find(counted.begin(), counted.end(), p.name) == counted.end()) {
        why = "expects " + Escape(p.name) + ", which the rule never counts";
        break;
      }
      for (size_t k = 0; k < j; ++k) {
        if (c.expected[k].name != p.name || c.expected[k].value == p.value) continue;
        why = "expects two values of " + Escape(p.name) + " (" + Quote(c.expected[k].value) + " and " +
              Quote(p.value) + "), and the rule compares one: it never agrees completely";
        contradicts = true;
        break;
      }
    }
    if (!why.empty()) {
      if (v.kind != EKind::kDuplicate) {
        v.kind = contradicts ? EKind::kNeverAgrees : EKind::kUnreachable;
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
    SVerdict& v = verdicts[i];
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
    if (v.kind == EKind::kDuplicate) continue;
    if (rivals.Empty()) {
      v.kind = EKind::kSelectable;
    } else {
      v.kind = EKind::kTies;
      v.why = "ties with " + PlaceList(all, rivals) + " (with " + Escape(IdentificationText(v.part)) + ": both qualify at level " +
              std::to_string(all[i].expected.size()) + ", and a level of several is given up)";
    }
  }
}

// The sorting rule orders the candidates by descending number of
// expectations and chooses the first whose expectations are all delivered
// (by any identification parameter of the same name and value). Delivering
// exactly its own expectations chooses it unless a candidate before it in
// that order expects only pairs among its own: the earliest such one is
// what the rule chooses. Such a candidate is found through the pair of its
// that is rarest in the record.
void JudgeFirstAgreeing(const std::vector<SCandidate>& all, const SInterned& in, const std::vector<size_t>& sortedAt,
                        std::vector<SVerdict>& verdicts) {
  const size_t n = all.size();
  std::vector<std::vector<uint32_t>> sets(n);
  std::vector<uint32_t> frequency(in.pairText.size(), 0);
  for (size_t i = 0; i < n; ++i) {
    sets[i] = DistinctSorted(in.pairs[i]);
    for (uint32_t p : sets[i]) ++frequency[p];
  }
  // The earliest in the sort of each distinct set, and of the empty one.
  // For each candidate, the first after the sort of those with its set;
  // sets of one hash are told apart in full.
  std::unordered_map<uint64_t, std::vector<size_t>> bySet;
  bySet.reserve(n);
  std::vector<size_t> earliestOf(n);
  std::vector<size_t> heads;  // the first of each distinct set
  for (size_t i = 0; i < n; ++i) {
    std::vector<size_t>& group = bySet[HashOf(0, sets[i])];
    size_t* head = nullptr;
    for (size_t& k : group) {
      if (sets[k] == sets[i]) head = &k;
    }
    if (head == nullptr) {
      group.push_back(i);
    } else if (sortedAt[i] < sortedAt[*head]) {
      *head = i;
    }
  }
  for (size_t i = 0; i < n; ++i) {
    for (size_t k : bySet[HashOf(0, sets[i])]) {
      if (sets[k] == sets[i]) earliestOf[i] = k;
    }
  }
  for (const auto& entry : bySet) heads.insert(heads.end(), entry.second.begin(), entry.second.end());
  size_t firstDefault = kNoPlace;
  std::vector<std::vector<size_t>> keyed(in.pairText.size());
  for (const size_t d : heads) {
    if (sets[d].empty()) {
      firstDefault = d;
      continue;
    }
    uint32_t key = sets[d].front();
    for (uint32_t p : sets[d]) {
      if (frequency[p] < frequency[key]) key = p;
    }
    keyed[key].push_back(d);
  }
  for (size_t i = 0; i < n; ++i) {
    SVerdict& v = verdicts[i];
    v.part = all[i].expected;
    v.hasPart = true;
    size_t chooser = earliestOf[i];
    if (firstDefault != kNoPlace && sortedAt[firstDefault] < sortedAt[chooser]) chooser = firstDefault;
    for (uint32_t p : sets[i]) {
      for (size_t d : keyed[p]) {
        if (sortedAt[d] >= sortedAt[chooser] || sets[d].size() > sets[i].size()) continue;
        if (std::includes(sets[i].begin(), sets[i].end(), sets[d].begin(), sets[d].end())) chooser = d;
      }
    }
    if (v.kind == EKind::kDuplicate) continue;
    if (chooser == i) {
      v.kind = EKind::kSelectable;
    } else {
      v.kind = EKind::kShadowed;
      v.why = "shadowed: with " + Escape(IdentificationText(v.part)) + " the rule chooses " + Place(all, chooser) +
              ", which comes first after the sort (most expected parameters first) and agrees completely";
    }
  }
}

// The positional rule knows three shapes: DIAG then MB_NUMBER (the first and
// second identification values: group 1), DIAG alone (the only value: group
// 4; the first of two: group 2) and MB_NUMBER alone (the only value: group
// 5; the second of two: group 3); the first group with a single member
// answers. DIAG then MB_NUMBER and DIAG alone are chosen exactly when no
// other candidate has the same shape and values; MB_NUMBER alone as well,
// with its value alone when no DIAG-alone candidate expects that value, else
// after a first value that no candidate expects.
void JudgeGroup(const std::vector<SCandidate>& all, const SInterned& in, const std::vector<std::string>& names,
                const std::string& unexpected, std::vector<SVerdict>& verdicts) {
  enum EShape { kPair, kDiag, kMb, kOther };
  // The shapes as the rule's table gives them: group 1's, group 2's (that
  // of group 4 too) and group 3's (that of group 5 too).
  auto hasShape = [](const std::vector<SPair>& e, const SMercedesGroup& group) {
    if (e.size() != group.expectedCount) return false;
    for (size_t k = 0; k < e.size(); ++k) {
      if (e[k].name != group.names[k]) return false;
    }
    return true;
  };
  auto shapeOf = [&hasShape](const SCandidate& c) {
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
    SVerdict& v = verdicts[i];
    const std::vector<SPair>& e = all[i].expected;
    if (shapes[i] == kOther) {
      if (v.kind != EKind::kDuplicate) {
        v.kind = EKind::kUnreachable;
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
      v.part = diagAlone ? std::vector<SPair>{{first, unexpected}, {second, e[0].value}}
                         : std::vector<SPair>{{second, e[0].value}};
    }
    if (v.kind == EKind::kDuplicate) continue;
    if (others.Empty()) {
      v.kind = EKind::kSelectable;
    } else {
      v.kind = EKind::kTies;
      v.why = "ties with " + PlaceList(all, others) + " (with " + Escape(IdentificationText(v.part)) +
              ": the same group, and a group of several is passed over)";
    }
  }
}

// Values of one name, and names, that differ only in letter case, blanks at
// their ends or hex spelling.
std::string Folded(const std::string& text, bool hex) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  std::string folded;
  for (size_t i = begin; i < end; ++i) folded += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
  if (hex && folded.size() > 2 && folded.compare(0, 2, "0x") == 0) folded.erase(0, 2);
  return folded;
}

// Each spelling that differs from the first one of its folded form, once, at
// its first candidate. Each distinct name and pair is folded once.
std::vector<std::string> Warnings(const std::vector<SCandidate>& candidates, const SInterned& in) {
  std::vector<std::string> warnings;
  std::unordered_map<std::string, std::pair<uint32_t, size_t>> firstName;   // folded name: name, candidate
  std::unordered_map<std::string, std::pair<uint32_t, size_t>> firstValue;  // name, folded value: pair, candidate
  std::vector<bool> nameSeen(in.nameText.size(), false);
  std::vector<bool> pairSeen(in.pairText.size(), false);
  for (size_t i = 0; i < candidates.size(); ++i) {
    for (uint32_t p : in.pairs[i]) {
      if (pairSeen[p]) continue;
      pairSeen[p] = true;
      const uint32_t nameId = in.pairName[p];
      const SPair& pair = in.pairText[p];
      if (!nameSeen[nameId]) {
        nameSeen[nameId] = true;
        const auto name = firstName.emplace(Folded(pair.name, false), std::make_pair(nameId, i)).first->second;
        if (name.first != nameId) {
          warnings.push_back("#" + std::to_string(i + 1) + " name " + Quote(pair.name) + " differs from " +
                             Quote(std::string(in.nameText[name.first])) + " of #" + std::to_string(name.second + 1) +
                             " only in letter case or blanks");
        }
      }
      const auto value =
          firstValue.emplace(pair.name + '\0' + Folded(pair.value, true), std::make_pair(p, i)).first->second;
      if (value.first != p) {
        warnings.push_back("#" + std::to_string(i + 1) + " " + Escape(pair.name) + " = " + Quote(pair.value) +
                           " differs from " + Quote(in.pairText[value.first].value) + " of #" +
                           std::to_string(value.second + 1) + " only in letter case, blanks or hex spelling");
      }
    }
  }
  return warnings;
}

// The place, in the record, of the candidate the decision chose: the rules
// that sort move candidates, and a candidate's name lies at its own offset
// of the parsed record, in record order.
size_t ChosenPlace(const CAlgo* algo, const SDecision& decision) {
  if (decision.chosen == SDecision::kNoCandidate) return kNoPlace;
  const bqx::CEcuVariantList& variants = algo->GetEcuVariants().variants;
  const uint32_t name = variants[decision.chosen].name;
  size_t before = 0;
  for (const SEcuVariant& v : variants) before += v.name < name ? 1 : 0;
  return before;
}

// The library's decision over part with the record's candidates: the place
// it chooses, and its outcome in words.
size_t Decide(CAlgo* algo, const std::vector<SPair>& part, const std::string& candidatesText, std::string& outcome) {
  SExplainReport report;
  report.algoId = algo->GetAlgoId();
  ExplainRecord(algo, IdentificationText(part) + "|" + candidatesText, report);
  outcome = ExplainOutcomeLine(report);
  return report.found ? ChosenPlace(algo, report.decision) : kNoPlace;
}

}  // namespace

bool LintRecord(CAlgo* algo, const std::string& record, uint64_t checkBudget, SLintResult& result,
                std::string& error, const std::function<void(uint64_t)>& progress) {
  result.algoId = algo->GetAlgoId();
  if (const SAlgoMaker* maker = bqx::FindAlgoMaker(result.algoId)) result.className = maker->className;
  std::vector<SCandidate>& candidates = result.candidates;
  // The candidates in record order, as the library parses them, and the
  // rule's own decision over the record: the rule, its names, and for the
  // sorting rule the order it sorts into.
  {
    bqx::platform::CLocked turn(algo->LookupMutex());
    if (record.empty() || !algo->BuildEcuDatas(record.data(), static_cast<int32_t>(record.size()))) {
      error = "the record could not be parsed, so it has no candidates";
      return false;
    }
    const bqx::CEcuVariantList& variants = algo->GetEcuVariants().variants;
    for (const SEcuVariant& v : variants) {
      SCandidate c;
      c.id = v.id;
      c.name = algo->Text(v.name);
      for (const SParam& p : variants.Params(v)) c.expected.push_back({algo->Text(p.name), algo->Text(p.value)});
      candidates.push_back(std::move(c));
    }
  }
  SExplainReport probe;
  probe.algoId = result.algoId;
  ExplainRecord(algo, record, probe);
  const ERule rule = probe.decision.rule;
  const std::vector<std::string> names = probe.decision.lookedUp;
  std::vector<size_t> sortedAt(candidates.size());
  {
    // The sorted list's names lie at record offsets in record order.
    const bqx::CEcuVariantList& variants = algo->GetEcuVariants().variants;
    std::vector<std::pair<uint32_t, size_t>> byName;
    for (size_t k = 0; k < variants.size(); ++k) byName.push_back({variants[k].name, k});
    std::sort(byName.begin(), byName.end());
    for (size_t place = 0; place < byName.size() && place < sortedAt.size(); ++place) {
      sortedAt[place] = byName[place].second;
    }
  }
  result.neverAnswers = rule == ERule::kNone;
  result.verdicts.assign(candidates.size(), SVerdict());
  std::vector<SVerdict>& verdicts = result.verdicts;
  if (result.neverAnswers) return true;

  if (progress) progress(0);
  const SInterned interned = Intern(candidates);
  MarkDuplicates(candidates, interned, sortedAt, verdicts);
  std::string longest;
  for (const SPair& p : interned.pairText) {
    if (p.value.size() > longest.size()) longest = p.value;
  }
  switch (rule) {
    case ERule::kIsoCode: JudgeIsoCode(candidates, interned, names.empty() ? "" : names[0], verdicts); break;
    case ERule::kLevel: JudgeLevel(candidates, interned, names, verdicts); break;
    case ERule::kFirstAgreeing: JudgeFirstAgreeing(candidates, interned, sortedAt, verdicts); break;
    case ERule::kGroup: JudgeGroup(candidates, interned, names, longest + "~", verdicts); break;
    case ERule::kNone: break;
  }

  // The library's decision checks each verdict that has a part to try.
  const std::string candidatesText = checkBudget == 0 ? std::string() : CandidatesText(candidates);
  const uint64_t perCheck = std::max<uint64_t>(candidatesText.size(), 1);
  const uint64_t checks = checkBudget == 0 ? 0 : std::max<uint64_t>(checkBudget / perCheck, 16);
  for (size_t i = 0; i < candidates.size() && result.checked < checks; ++i) {
    SVerdict& v = verdicts[i];
    if (!v.hasPart) continue;
    std::string outcome;
    const size_t chosen = Decide(algo, v.part, candidatesText, outcome);
    ++result.checked;
    if (progress) progress(result.checked);
    v.checked = true;
    if ((chosen == i) == (v.kind == EKind::kSelectable)) continue;
    if (chosen == i) {
      v.kind = EKind::kSelectable;
      v.why.clear();
    } else {
      v.kind = EKind::kShadowed;
      v.why = "with " + Escape(IdentificationText(v.part)) + " the library's decision chooses " +
              (chosen == kNoPlace ? std::string("nothing") : Place(candidates, chosen)) + ": " + Escape(outcome);
    }
  }
  for (const SVerdict& v : verdicts) result.selectable += v.kind == EKind::kSelectable ? 1 : 0;
  result.warnings = Warnings(candidates, interned);
  return true;
}

std::string LintSummary(size_t candidates, size_t selectable, size_t warnings) {
  return std::to_string(candidates) + " candidates, " + std::to_string(selectable) + " selectable, " +
         std::to_string(candidates - selectable) + " never selectable, " + std::to_string(warnings) +
         (warnings == 1 ? " warning\n" : " warnings\n");
}

std::string LintText(const SLintResult& r) {
  const std::string algorithm =
      "algorithm " + std::to_string(r.algoId) + (r.className.empty() ? "" : " (" + r.className + ")");
  if (r.neverAnswers) {
    return algorithm + " never answers, so none of the " + std::to_string(r.candidates.size()) +
           " candidates can ever be chosen\n";
  }
  std::string out = algorithm + "\n";
  for (size_t i = 0; i < r.candidates.size(); ++i) {
    const SVerdict& v = r.verdicts[i];
    out += Place(r.candidates, i) + (r.candidates[i].expected.empty() ? " (default, expects nothing)" : "") +
           (v.kind == EKind::kSelectable
                ? ": selectable with " + Escape(IdentificationText(v.part)) + (v.part.empty() ? " (no identification parameter)" : "")
                : ": never selectable: " + v.why) +
           "\n";
  }
  for (const std::string& warning : r.warnings) out += "warning: " + warning + "\n";
  return out + LintSummary(r.candidates.size(), r.selectable, r.warnings.size());
}

std::string LintJson(const SLintResult& r, CJsonWriter::ELayout layout) {
  CJsonWriter w;
  w.BeginObject(layout);
  if (r.line > 0) w.Key("line").Number(static_cast<int64_t>(r.line));
  w.Key("configuration").Path(r.configuration);
  w.Key("algorithm").BeginObject().Key("id").Number(r.algoId).Key("class").String(r.className).EndObject();
  w.Key("neverAnswers").Bool(r.neverAnswers);
  w.Key("candidates").BeginArray(layout);
  for (size_t i = 0; i < r.candidates.size(); ++i) {
    const SVerdict& v = r.verdicts[i];
    const bool selectable = v.kind == EKind::kSelectable;
    w.BeginObject().Key("place").Number(static_cast<int64_t>(i + 1)).Key("answer").String(r.candidates[i].Answer());
    w.Key("default").Bool(r.candidates[i].expected.empty()).Key("selectable").Bool(selectable);
    w.Key("part").StringOrNull(selectable, IdentificationText(v.part));
    w.Key("why").String(v.why);
    w.Key("kind").String(r.neverAnswers ? "never-answers" : KindWord(v.kind));
    w.Key("duplicateOf");
    if (v.duplicateOf != kNoPlace) {
      w.Number(static_cast<int64_t>(v.duplicateOf + 1));
    } else {
      w.Null();
    }
    w.Key("checked").Bool(v.checked).EndObject();
  }
  w.EndArray();
  w.Key("warnings").BeginArray(layout);
  for (const std::string& warning : r.warnings) w.String(warning);
  w.EndArray();
  w.Key("selectable").Number(static_cast<int64_t>(r.selectable));
  w.Key("neverSelectable").Number(static_cast<int64_t>(r.candidates.size() - r.selectable));
  w.Key("checkedByLibrary").Number(static_cast<int64_t>(r.checked)).EndObject();
  return w.Text();
}


}  // namespace tool
