// The lint report. The record's candidates are indexed once (core/rule_lint.h)
// and each rule judges them over that index (CRule::Judge, beside the rule),
// so that a record of any size is judged in about linear time: for every
// candidate the rule gives the smallest identification part that makes it
// choose that place, or why none does. The library's own decision, in this
// process, then checks the verdicts within a budget; where it disagrees, the
// library's decision counts.

#include "analysis/lint_report.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <unordered_map>

#include "config/factory.h"
#include "analysis/explain_report.h"

using bqx::CAlgo;
using bqx::SAlgoMaker;
using bqx::SDecision;
using bqx::SEcuVariant;
using bqx::SInterned;
using bqx::SLintCandidate;
using bqx::SLintPair;
using bqx::SLintVerdict;
using bqx::SParam;

namespace tool {
namespace {
const char* KindWord(EKind kind) {
  switch (kind) {
    case EKind::kSelectable:
      return "selectable";
    case EKind::kDuplicate:
      return "duplicate";
    case EKind::kNeverAgrees:
      return "never-agrees";
    case EKind::kTies:
      return "ties";
    case EKind::kShadowed:
      return "shadowed";
    case EKind::kUnreachable:
      return "unreachable";
  }
  return "";
}

std::string Place(const std::vector<SCandidate>& all, size_t i) { return bqx::PlaceWords(i, all[i].Answer()); }

// Of exact copies (same ID, name and expectations in the same order), the
// rule can only ever choose the one it sees first: the rule either takes
// the first or finds them all. The others are its duplicates. The rules see
// the record's order, except the sorting rule, whose sort may put a later
// copy first (sortedAt: each place's position in the rule's order).
void MarkDuplicates(const std::vector<SLintCandidate>& all, const SInterned& in, const std::vector<size_t>& sortedAt,
                    std::vector<SLintVerdict>& verdicts) {
  // Candidates by a hash of what they are, sorted, so that copies lie side
  // by side; equal hashes are compared in full.
  std::vector<std::pair<uint64_t, size_t>> byHash(all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    uint64_t hash =
        bqx::Mix(bqx::HashOf(static_cast<uint32_t>(all[i].id), in.pairs[i]), std::hash<std::string>()(all[i].name));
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
        verdicts[i].why = "duplicate of " + bqx::Place(all, first) + ": the same ID, name and expectations" +
                          (first > i ? ", and the rule's sort puts that one first" : "");
      }
    }
    from = to;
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
std::vector<std::string> Warnings(const std::vector<SLintCandidate>& candidates, const SInterned& in) {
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
      const SLintPair& pair = in.pairText[p];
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

// The place, in the record, of the candidate the decision chose.
size_t ChosenPlace(const SDecision& decision) {
  if (decision.chosen == SDecision::kNoCandidate) return kNoPlace;
  return decision.candidates[decision.chosen].listed;
}

// The library's decision over part with the record's candidates: the place
// it chooses, and its outcome in words.
size_t Decide(CAlgo* algo, const std::vector<SPair>& part, const std::string& candidatesText, std::string& outcome) {
  SExplainReport report;
  report.algoId = algo->GetAlgoId();
  ExplainRecord(algo, IdentificationText(part) + "|" + candidatesText, report);
  outcome = ExplainOutcomeLine(report);
  return report.found ? ChosenPlace(report.decision) : kNoPlace;
}

}  // namespace

void LintRecord(CAlgo* algo, const std::string& record, uint64_t checkBudget, SLintResult& result,
                const std::function<void(uint64_t)>& progress) {
  result.algoId = algo->GetAlgoId();
  if (const SAlgoMaker* maker = bqx::FindAlgoMaker(result.algoId)) result.className = maker->className;
  std::vector<SCandidate>& candidates = result.candidates;
  // The candidates in record order, as the library parses them, and the
  // rule's own decision over the record: its names, and the order it sees
  // the candidates in.
  std::vector<SLintCandidate> judged;
  const bqx::CRule& rule = algo->Rule();
  result.neverAnswers = !rule.Answers();
  {
    bqx::platform::CLocked turn(algo->LookupMutex());
    result.parsed = !record.empty() && algo->BuildEcuDatas(record.data(), static_cast<int32_t>(record.size()));
    if (result.parsed) {
      const bqx::CEcuVariantList& variants = algo->GetEcuVariants().variants;
      for (const SEcuVariant& v : variants) {
        SLintCandidate c;
        c.id = v.id;
        c.name = algo->Text(v.name);
        for (const SParam& p : variants.Params(v)) c.expected.push_back({algo->Text(p.name), algo->Text(p.value)});
        judged.push_back(std::move(c));
      }
    }
  }
  SExplainReport probe;
  probe.algoId = result.algoId;
  ExplainRecord(algo, record, probe);
  result.parseText = ExplainParseText(probe);
  // A record that cannot be parsed has nothing to judge; its report says
  // how the parse went, as explain says it.
  if (!result.parsed) return;
  for (const SLintCandidate& c : judged) {
    SCandidate copy;
    copy.id = c.id;
    copy.name = c.name;
    for (const SLintPair& p : c.expected) copy.expected.emplace_back(p.name, p.value);
    candidates.push_back(std::move(copy));
  }
  const std::vector<std::string> names = probe.decision.lookedUp;
  std::vector<size_t> sortedAt(candidates.size());
  for (size_t place = 0; place < probe.decision.candidates.size(); ++place) {
    const size_t listed = probe.decision.candidates[place].listed;
    if (listed < sortedAt.size()) sortedAt[listed] = place;
  }
  result.verdicts.assign(candidates.size(), SVerdict());
  std::vector<SVerdict>& verdicts = result.verdicts;
  if (result.neverAnswers) return;

  if (progress) progress(0);
  const SInterned interned = bqx::Intern(judged);
  std::vector<SLintVerdict> judgement(candidates.size());
  MarkDuplicates(judged, interned, sortedAt, judgement);
  std::string longest;
  for (const SLintPair& p : interned.pairText) {
    if (p.value.size() > longest.size()) longest = p.value;
  }
  const std::string unexpected = longest + "~";
  rule.Judge(bqx::SLintCase{judged, interned, names, sortedAt, unexpected}, judgement);
  for (size_t i = 0; i < candidates.size(); ++i) {
    SLintVerdict& from = judgement[i];
    SVerdict& v = verdicts[i];
    v.kind = from.kind;
    for (SLintPair& p : from.part) v.part.emplace_back(std::move(p.name), std::move(p.value));
    v.hasPart = from.hasPart;
    v.why = std::move(from.why);
    v.duplicateOf = from.duplicateOf;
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
  result.warnings = Warnings(judged, interned);
}

std::string LintSummary(size_t candidates, size_t selectable, size_t warnings) {
  return std::to_string(candidates) + " candidates, " + std::to_string(selectable) + " selectable, " +
         std::to_string(candidates - selectable) + " never selectable, " + std::to_string(warnings) +
         (warnings == 1 ? " warning\n" : " warnings\n");
}

std::string LintText(const SLintResult& r) {
  const std::string algorithm =
      "algorithm " + std::to_string(r.algoId) + (r.className.empty() ? "" : " (" + r.className + ")");
  if (!r.parsed) {
    // explain's words for how the parse went, without its "not parsed: ".
    const std::string said = "not parsed: ";
    const std::string how =
        r.parseText.compare(0, said.size(), said) == 0 ? r.parseText.substr(said.size()) : r.parseText;
    return algorithm + "\nthe record could not be parsed (" + how + "), so it has no candidates\n" +
           LintSummary(0, 0, 0);
  }
  if (r.neverAnswers) {
    return algorithm + " never answers, so none of the " + std::to_string(r.candidates.size()) +
           " candidates can ever be chosen\n";
  }
  std::string out = algorithm + "\n";
  for (size_t i = 0; i < r.candidates.size(); ++i) {
    const SVerdict& v = r.verdicts[i];
    out += Place(r.candidates, i) + (r.candidates[i].expected.empty() ? " (default, expects nothing)" : "") +
           (v.kind == EKind::kSelectable ? ": selectable with " + Escape(IdentificationText(v.part)) +
                                               (v.part.empty() ? " (no identification parameter)" : "")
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
  w.Key("parse").BeginObject().Key("ok").Bool(r.parsed).Key("text").String(r.parseText).EndObject();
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
