// The batch report's result: cases added one at a time, counts kept and the
// lists capped, then sorted for the renderers.

#include <algorithm>
#include <string>
#include <vector>

#include "analysis/report.h"

namespace tool {

const char* ReportKindWord(EReportKind kind) {
  switch (kind) {
    case EReportKind::kChosen:
      return "chosen";
    case EReportKind::kAmbiguous:
      return "ambiguous";
    case EReportKind::kNothingQualified:
      return "nothing-qualified";
    case EReportKind::kParseFailed:
      return "parse-failed";
    case EReportKind::kNeverAnswers:
      return "never-answers";
    case EReportKind::kNotConfigured:
      return "not-configured";
  }
  return "";
}

namespace {

// The order in which the groups to look at are shown: what fails a release
// first.
int GroupRank(const std::string& group) {
  static const char* const kOrder[] = {"failed-expectation", "module-disagrees", "ambiguous",
                                       "nothing-qualified",  "parse-failed",     "not-configured"};
  for (int i = 0; i < 6; ++i) {
    if (group == kOrder[i]) return i;
  }
  return 6;
}

std::string AnswerOrNone(const SSideOutcome& o) { return o.found ? o.answer : "-"; }

std::string Kept(const std::string& text) { return text.size() > kRecordKept ? text.substr(0, kRecordKept) : text; }

}  // namespace

SLookGroup* CReportBuilder::Group(SSideFigures& side, const char* group, int32_t algoId, bool otherIds,
                                  const std::string& reason, const std::string& title) {
  const size_t s = &side == &result.sides[0] ? 0 : 1;
  if (otherIds) algoId = 0;
  const std::string key = std::string(group) + "\t" + (otherIds ? "other" : std::to_string(algoId)) + "\t" + reason;
  auto found = groupIndex[s].find(key);
  if (found == groupIndex[s].end()) {
    SLookGroup made;
    made.group = group;
    made.algoId = algoId;
    made.otherIds = otherIds;
    made.reason = reason;
    made.title = title;
    found = groupIndex[s].emplace(key, side.look.size()).first;
    side.look.push_back(made);
  }
  SLookGroup* g = &side.look[found->second];
  ++g->count;
  return g;
}

SListedCase* CReportBuilder::List(SSideFigures& side, SLookGroup& group, uint64_t line, int32_t algoId,
                                  const std::string& record) {
  if (group.cases.size() >= kListedPerGroup || side.listed >= kListedPerSide) return nullptr;
  ++side.listed;
  group.cases.emplace_back();
  SListedCase& c = group.cases.back();
  c.line = line;
  c.algoId = algoId;
  c.record = Kept(record);
  c.recordSize = record.size();
  return &c;
}

namespace {

// Counts the candidates offered and the answer chosen into algo.
void CountAnswers(SAlgorithmFigures& algo, const SSideOutcome& o) {
  for (size_t i = 0; i < o.offeredCount; ++i) {
    if (algo.offered.size() < kAnswersTracked) {
      algo.offered.insert(o.offered[i]);
    } else if (algo.offered.count(o.offered[i]) == 0) {
      ++algo.offeredUntracked;
    }
  }
  if (!o.found) return;
  auto counted = algo.answerCounts.find(o.answer);
  if (counted != algo.answerCounts.end()) {
    ++counted->second;
  } else if (algo.answerCounts.size() < kAnswersTracked) {
    algo.answerCounts.emplace(o.answer, 1);
  } else {
    ++algo.untracked;
  }
}

// The words of a case on one side, asked of the side once, and only when
// the case is listed.
class CCaseWords {
 public:
  CCaseWords(const SCaseSource& source, size_t side, const SSideOutcome& o, const std::string& record)
      : source(source), side(side), o(o), record(record) {}

  void Fill(SListedCase* c) {
    if (c == nullptr) return;
    if (!have && source.words) words = source.words(side);
    have = true;
    // explain's words quote the record's values: they are kept as a
    // record is, so that no value makes the page grow.
    c->outcome = Kept(words.outcome);
    for (const std::string& detail : words.details) c->details.push_back(Kept(detail));
    c->ties = Kept(words.ties);
    c->parse = Kept(words.parse);
    c->answer = AnswerOrNone(o);
    if (record.size() <= kRecordKept && source.command) c->command = source.command(side);
  }

 private:
  const SCaseSource& source;
  size_t side;
  const SSideOutcome& o;
  const std::string& record;
  bool have = false;
  SSideWords words;
};

}  // namespace

void CReportBuilder::AddCase(uint64_t line, int32_t algoId, const std::string& record, const std::string* expected,
                             const SSideOutcome* outcomes, const SCaseSource& source) {
  ++result.cases;
  for (size_t s = 0; s < result.sides.size(); ++s) AddSideCase(s, line, algoId, record, expected, outcomes[s], source);
  if (result.Against()) AddChange(line, algoId, record, outcomes[0], outcomes[1], source);
}

SAlgorithmFigures& CReportBuilder::Figures(size_t s, int32_t algoId, const SCaseSource& source) {
  SSideFigures& side = result.sides[s];
  auto at = side.algorithms.find(algoId);
  if (at != side.algorithms.end()) return at->second;
  if (side.algorithms.size() >= kAlgorithmsTracked) return side.otherAlgorithms;
  SAlgorithmFigures& algo = side.algorithms[algoId];
  algo.algoId = algoId;
  if (source.className) algo.className = source.className(s);
  return algo;
}

void CReportBuilder::AddSideCase(size_t s, uint64_t line, int32_t algoId, const std::string& record,
                                 const std::string* expected, const SSideOutcome& o, const SCaseSource& source) {
  SSideFigures& side = result.sides[s];
  const size_t kind = static_cast<size_t>(o.kind);
  ++side.cases;
  ++side.kinds[kind];
  SAlgorithmFigures& algo = Figures(s, algoId, source);
  const bool other = &algo == &side.otherAlgorithms;
  ++algo.cases;
  ++algo.kinds[kind];
  CountAnswers(algo, o);

  CCaseWords words(source, s, o, record);
  const auto list = [&](const char* group, const std::string& reason, const std::string& title) {
    return List(side, *Group(side, group, algoId, other, reason, title), line, algoId, record);
  };
  if (o.kind == EReportKind::kAmbiguous) {
    words.Fill(list("ambiguous", "", "ties: candidates that tie, and the rule answers none"));
  } else if (o.kind == EReportKind::kNothingQualified) {
    words.Fill(list("nothing-qualified", o.reasonKey, o.reasonTitle));
  } else if (o.kind == EReportKind::kParseFailed) {
    words.Fill(list("parse-failed", "", "the record could not be parsed"));
  } else if (o.kind == EReportKind::kNotConfigured) {
    words.Fill(list("not-configured", "", "the side's configuration does not configure the algorithm ID"));
  }
  if (expected == nullptr) {
    ++side.withoutExpected;
    ++algo.withoutExpected;
  } else if (o.kind != EReportKind::kNotConfigured && AnswerOrNone(o) == *expected) {
    // A case whose ID is not configured fails as it fails an
    // identification batch, whatever it expects.
    ++side.passed;
    ++algo.passed;
  } else {
    ++side.failed;
    ++algo.failed;
    SListedCase* c = list("failed-expectation", "", "cases that do not give the expected answer");
    words.Fill(c);
    if (c != nullptr) c->expected = *expected;
  }
  if (!o.moduleAgrees) {
    ++side.moduleDisagrees;
    ++algo.moduleDisagrees;
    SListedCase* c =
        list("module-disagrees", "", "cases where the side's module answers otherwise than the library's own decision");
    words.Fill(c);
    if (c != nullptr) c->moduleAnswer = o.moduleAnswer;
  }
}

void CReportBuilder::AddChange(uint64_t line, int32_t algoId, const std::string& record, const SSideOutcome& a,
                               const SSideOutcome& b, const SCaseSource& source) {
  ++result.matrix[static_cast<size_t>(a.kind)][static_cast<size_t>(b.kind)];
  const bool answerChanged = a.found != b.found || (a.found && a.answer != b.answer);
  if (answerChanged) {
    if (!a.found) {
      ++result.noneToFound;
    } else if (b.found) {
      ++result.foundToOther;
    } else {
      ++result.foundToNone;
    }
  }
  if (!answerChanged && a.kind == b.kind) return;
  ++result.changed;
  if (result.changes.size() >= kListedPerGroup) return;
  SChangedCase c;
  c.line = line;
  c.algoId = algoId;
  c.record = Kept(record);
  c.recordSize = record.size();
  c.before = a.kind;
  c.after = b.kind;
  c.beforeAnswer = AnswerOrNone(a);
  c.afterAnswer = AnswerOrNone(b);
  if (record.size() <= kRecordKept && source.command) {
    c.beforeCommand = source.command(0);
    c.afterCommand = source.command(1);
  }
  result.changes.push_back(c);
}

void CReportBuilder::AddNotRun(uint64_t line, const std::string& problem, const std::string& text) {
  ++result.notRunCount;
  if (result.notRun.size() < kListedPerGroup) result.notRun.push_back({line, problem, Kept(text)});
}

void CReportBuilder::Finish() {
  for (SSideFigures& side : result.sides) {
    auto finish = [](SAlgorithmFigures& a) {
      std::vector<SAnswerCount> all;
      all.reserve(a.answerCounts.size());
      for (const auto& counted : a.answerCounts) all.push_back({counted.first, counted.second});
      std::stable_sort(all.begin(), all.end(),
                       [](const SAnswerCount& x, const SAnswerCount& y) { return x.count > y.count; });
      a.answers.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), kAnswersShown)));
      a.otherAnswers = all.size() - a.answers.size();
      a.otherAnswerCases = a.untracked;
      for (size_t i = a.answers.size(); i < all.size(); ++i) a.otherAnswerCases += all[i].count;
      a.offeredCount = a.offered.size();
      for (const std::string& candidate : a.offered) {
        if (a.answerCounts.count(candidate) != 0) continue;
        ++a.neverChosenCount;
        if (a.neverChosen.size() < kAnswersShown) a.neverChosen.push_back(candidate);
      }
      a.offered.clear();
      a.answerCounts.clear();
    };
    for (auto& algo : side.algorithms) finish(algo.second);
    finish(side.otherAlgorithms);
    std::stable_sort(side.look.begin(), side.look.end(), [](const SLookGroup& x, const SLookGroup& y) {
      if (GroupRank(x.group) != GroupRank(y.group)) return GroupRank(x.group) < GroupRank(y.group);
      if (x.otherIds != y.otherIds) return y.otherIds;
      if (x.algoId != y.algoId) return x.algoId < y.algoId;
      return x.count > y.count;
    });
  }
  groupIndex[0].clear();
  groupIndex[1].clear();
}

}  // namespace tool
