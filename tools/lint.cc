// ecu-identify lint: whether each candidate of a record can ever be chosen
// under an algorithm's rule, and the usual silent misses in the candidate
// data. For each rule, the smallest identification part that could choose a
// candidate follows from the rule (below, beside each rule's words); every
// such part is then run through the library's own decision in this process,
// and only what that decision answers counts: a candidate is selectable when
// its part chooses it, and otherwise the decision record says what shadows it
// or ties with it.

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "config/factory.h"
#include "interface/router.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/explain_report.h"
#include "tools/host.h"
#include "tools/in_process.h"
#include "tools/json_writer.h"
#include "tools/module_loader.h"
#include "tools/options.h"

namespace tool {
namespace {

struct SPair {
  std::string name;
  std::string value;
};

struct SCandidate {
  int32_t id = 0;
  std::string name;
  std::vector<SPair> expected;
  std::string Answer() const { return std::to_string(id) + "|" + name; }
};

struct SVerdict {
  bool selectable = false;
  std::vector<SPair> part;  // selectable: the identification part that chooses it
  std::string why;          // otherwise: why it never is
};

std::string Summary(size_t candidates, size_t selectable, size_t warnings) {
  return std::to_string(candidates) + " candidates, " + std::to_string(selectable) + " selectable, " +
         std::to_string(candidates - selectable) + " never selectable, " + std::to_string(warnings) +
         (warnings == 1 ? " warning\n" : " warnings\n");
}

std::string Place(size_t i, const SCandidate& c) { return "#" + std::to_string(i + 1) + " " + c.Answer(); }

std::string PartText(const std::vector<SPair>& part) {
  std::string text = std::to_string(part.size());
  for (const SPair& p : part) text += "|" + p.name + "|" + p.value;
  return text;
}

std::string CandidatesText(const std::vector<SCandidate>& candidates) {
  std::string text = std::to_string(candidates.size());
  for (const SCandidate& c : candidates) {
    text += "|" + std::to_string(c.id) + "|" + c.name + "|" + std::to_string(c.expected.size());
    for (const SPair& p : c.expected) text += "|" + p.name + "|" + p.value;
  }
  return text;
}

// The library's answer to part with these candidates, and its outcome words.
struct STry {
  bool found = false;
  std::string answer;
  std::string outcome;
  std::vector<size_t> tiedWith;  // the others of a tie the candidate is in, by place in the record
};

// The rules that tie keep the record's order, so a tie's places are the
// record's.
STry Decide(CAlgo* algo, const std::vector<SPair>& part, const std::vector<SCandidate>& candidates, size_t place) {
  SExplainReport report;
  report.algoId = algo->GetAlgoId();
  ExplainRecord(algo, PartText(part) + "|" + CandidatesText(candidates), report);
  STry tried{report.found, report.answer, ExplainOutcomeLine(report), {}};
  for (const STie& tie : report.decision.ties) {
    bool in = false;
    for (size_t k : tie.candidates) in = in || k == place;
    if (!in) continue;
    for (size_t k : tie.candidates) {
      if (k != place) tried.tiedWith.push_back(k);
    }
    break;
  }
  return tried;
}

// A value that no candidate expects: the longest expected value and a tilde.
std::string Unexpected(const std::vector<SCandidate>& candidates) {
  std::string longest;
  for (const SCandidate& c : candidates) {
    for (const SPair& p : c.expected) {
      if (p.value.size() > longest.size()) longest = p.value;
    }
  }
  return longest + "~";
}

// The parts that could choose candidate c under the rule, smallest first.
// Each rule's reasoning lies here: a candidate the rule can never reach gets
// no part and a reason instead.
std::vector<std::vector<SPair>> PartsFor(ERule rule, const std::vector<std::string>& names,
                                         const SCandidate& c, const std::vector<SCandidate>& all,
                                         std::string& never) {
  std::vector<std::vector<SPair>> parts;
  switch (rule) {
    case ERule::kIsoCode:
      // The ISO code rule chooses the only candidate carrying the ECU's
      // ISO code: the part is that one parameter, one for each value of the
      // ISO code's name that the candidate expects.
      for (const SPair& p : c.expected) {
        if (p.name == names[0]) parts.push_back({p});
      }
      if (parts.empty()) never = "expects no " + names[0] + ", so it never carries the ISO code";
      break;
    case ERule::kFirstAgreeing:
      // The sorting rule chooses the first candidate, after the sort by
      // number of expectations, whose expectations are all delivered: the
      // part is its own expectations; delivering more can only let an
      // earlier candidate agree as well.
      parts.push_back(c.expected);
      break;
    case ERule::kLevel:
      // The level rule counts a candidate's expectations that agree with
      // the first identification parameter of the three names; it qualifies
      // when all of them agree, at the level of their number, if that many
      // parameters are delivered. The part is its own expectations; any
      // other name never counts.
      for (const SPair& p : c.expected) {
        bool known = false;
        for (const std::string& n : names) known = known || p.name == n;
        if (!known) never = "expects " + p.name + ", which the rule never counts";
      }
      if (c.expected.empty()) never = "expects nothing, and the rule needs a count of at least 1";
      if (never.empty()) parts.push_back(c.expected);
      break;
    case ERule::kGroup: {
      // The positional rule knows three shapes: DIAG then MB_NUMBER (the
      // first and second values: group 1), DIAG alone (the only value:
      // group 4; or the first of two: group 2) and MB_NUMBER alone (the only
      // value: group 5; or the second of two: group 3). A group with several
      // members is passed over, so with two values the other value is tried
      // as each value the candidates expect and as one none of them does.
      const std::vector<SPair>& e = c.expected;
      const std::string first = names[0];
      const std::string second = names[1];
      std::vector<std::string> others{Unexpected(all)};
      for (const SCandidate& other : all) {
        for (const SPair& p : other.expected) others.push_back(p.value);
      }
      if (e.size() == 2 && e[0].name == "DIAG" && e[1].name == "MB_NUMBER") {
        parts.push_back({{first, e[0].value}, {second, e[1].value}});
      } else if (e.size() == 1 && e[0].name == "DIAG") {
        parts.push_back({{first, e[0].value}});
        for (const std::string& v : others) parts.push_back({{first, e[0].value}, {second, v}});
      } else if (e.size() == 1 && e[0].name == "MB_NUMBER") {
        parts.push_back({{second, e[0].value}});
        for (const std::string& v : others) parts.push_back({{first, v}, {second, e[0].value}});
      } else {
        never = "the positional rule knows only DIAG then MB_NUMBER, DIAG alone and MB_NUMBER alone";
      }
      break;
    }
    case ERule::kNone:
      break;
  }
  return parts;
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

std::vector<std::string> Warnings(const std::vector<SCandidate>& candidates) {
  std::vector<std::string> warnings;
  std::vector<std::pair<std::string, size_t>> seenNames;   // name, candidate
  std::vector<std::pair<SPair, size_t>> seenValues;
  for (size_t i = 0; i < candidates.size(); ++i) {
    for (const SPair& p : candidates[i].expected) {
      for (const auto& seen : seenNames) {
        if (seen.first != p.name && Folded(seen.first, false) == Folded(p.name, false)) {
          warnings.push_back("#" + std::to_string(i + 1) + " name \"" + p.name + "\" differs from \"" + seen.first +
                             "\" of #" + std::to_string(seen.second + 1) + " only in letter case or blanks");
        }
      }
      seenNames.push_back({p.name, i});
      for (const auto& seen : seenValues) {
        if (seen.first.name == p.name && seen.first.value != p.value &&
            Folded(seen.first.value, true) == Folded(p.value, true)) {
          warnings.push_back("#" + std::to_string(i + 1) + " " + p.name + " = \"" + p.value + "\" differs from \"" +
                             seen.first.value + "\" of #" + std::to_string(seen.second + 1) +
                             " only in letter case, blanks or hex spelling");
        }
      }
      seenValues.push_back({p, i});
    }
  }
  return warnings;
}

// What lint found in one record.
struct SLintResult {
  std::string out;  // the report, text or JSON
  size_t candidates = 0;
  size_t selectable = 0;
  size_t warnings = 0;
};

// Lints the candidates of record under algo; false, with error, when the
// record has none.
bool LintRecord(CAlgo* algo, const std::string& record, bool json, CJsonWriter::ELayout layout,
                const std::string& configuration, SLintResult& result, std::string& error) {
  const int32_t algoId = algo->GetAlgoId();
  // The candidates in record order, as the library parses them.
  std::vector<SCandidate> candidates;
  {
    platform::CLocked turn(algo->LookupMutex());
    if (record.empty() || !algo->BuildEcuDatas(record.data(), static_cast<int32_t>(record.size()))) {
      error = "the record could not be parsed, so it has no candidates";
      return false;
    }
    for (const SEcuVariant& v : algo->GetEcuVariants().variants) {
      SCandidate c;
      c.id = v.id;
      c.name = algo->Text(v.name);
      for (const SParam& p : v.Params()) c.expected.push_back({algo->Text(p.name), algo->Text(p.value)});
      candidates.push_back(c);
    }
  }
  // The rule and the names it looks up, from the library's own decision.
  SExplainReport probe;
  probe.algoId = algoId;
  ExplainRecord(algo, "0|" + CandidatesText(candidates), probe);
  const ERule rule = probe.decision.rule;
  const std::vector<std::string> names = probe.decision.lookedUp;
  std::string className;
  if (const SAlgoMaker* maker = bqx::FindAlgoMaker(algoId)) className = maker->className;

  std::vector<SVerdict> verdicts(candidates.size());
  size_t selectable = 0;
  if (rule != ERule::kNone) {
    for (size_t i = 0; i < candidates.size(); ++i) {
      SVerdict& verdict = verdicts[i];
      const std::vector<std::vector<SPair>> parts = PartsFor(rule, names, candidates[i], candidates, verdict.why);
      std::string lastOutcome;
      std::string lastAnswer;
      std::vector<size_t> tiedWith;
      for (const std::vector<SPair>& part : parts) {
        const STry tried = Decide(algo, part, candidates, i);
        if (tried.found && tried.answer == candidates[i].Answer()) {
          verdict.selectable = true;
          verdict.part = part;
          break;
        }
        if (lastOutcome.empty()) {
          lastOutcome = tried.outcome;
          lastAnswer = tried.found ? tried.answer : "";
          tiedWith = tried.tiedWith;
        }
      }
      if (verdict.selectable) {
        ++selectable;
      } else if (verdict.why.empty() && !tiedWith.empty()) {
        std::string others;
        for (size_t k : tiedWith) others += (others.empty() ? "" : ", ") + Place(k, candidates[k]);
        verdict.why = "ties with " + others + " (with " + PartText(parts.front()) + ": " + lastOutcome + ")";
      } else if (verdict.why.empty()) {
        verdict.why = (lastAnswer.empty() ? "with " + PartText(parts.front()) + ": " : "shadowed: with " +
                       PartText(parts.front()) + " the rule chooses " + lastAnswer + ": ") +
                      lastOutcome;
      }
    }
  }
  const std::vector<std::string> warnings = Warnings(candidates);
  result.candidates = candidates.size();
  result.selectable = selectable;
  result.warnings = rule == ERule::kNone ? 0 : warnings.size();

  std::string& out = result.out;
  if (json) {
    CJsonWriter w;
    w.BeginObject(layout);
    w.Key("configuration").Path(configuration);
    w.Key("algorithm").BeginObject().Key("id").Number(algoId).Key("class").String(className).EndObject();
    w.Key("neverAnswers").Bool(rule == ERule::kNone);
    w.Key("candidates").BeginArray(layout);
    for (size_t i = 0; i < candidates.size(); ++i) {
      w.BeginObject().Key("place").Number(static_cast<int64_t>(i + 1)).Key("answer").String(candidates[i].Answer());
      w.Key("default").Bool(candidates[i].expected.empty()).Key("selectable").Bool(verdicts[i].selectable);
      w.Key("part").StringOrNull(verdicts[i].selectable, PartText(verdicts[i].part));
      w.Key("why").String(verdicts[i].why).EndObject();
    }
    w.EndArray();
    w.Key("warnings").BeginArray(layout);
    for (const std::string& warning : warnings) w.String(warning);
    w.EndArray();
    w.Key("selectable").Number(static_cast<int64_t>(selectable));
    w.Key("neverSelectable").Number(static_cast<int64_t>(candidates.size() - selectable)).EndObject();
    out = w.Text();
    return true;
  }
  const std::string algorithm = "algorithm " + std::to_string(algoId) + (className.empty() ? "" : " (" + className + ")");
  if (rule == ERule::kNone) {
    out = algorithm + " never answers, so none of the " + std::to_string(candidates.size()) +
          " candidates can ever be chosen\n";
    return true;
  }
  out = algorithm + "\n";
  for (size_t i = 0; i < candidates.size(); ++i) {
    const SVerdict& v = verdicts[i];
    out += Place(i, candidates[i]) + (candidates[i].expected.empty() ? " (default, expects nothing)" : "") +
           (v.selectable ? ": selectable with " + PartText(v.part) +
                               (v.part.empty() ? " (no identification parameter)" : "")
                         : ": never selectable: " + v.why) +
           "\n";
  }
  for (const std::string& warning : warnings) out += "warning: " + warning + "\n";
  out += Summary(candidates.size(), selectable, warnings.size());
  return true;
}

void Write(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace

int RunLint(const std::vector<std::string>& args) {
  std::string library;
  std::string recordFile;
  std::string batchFile;
  bool json = false;
  std::vector<std::string> positional;
  const SOption options[] = {
      {"--library", nullptr, &library},
      {"--record-file", nullptr, &recordFile},
      {"--batch", nullptr, &batchFile},
      {"--json", &json, nullptr},
  };
  std::string error;
  if (!ParseOptions(args, options, positional, error)) return UsageError(error);
  const bool batch = !batchFile.empty();
  if (batch ? (!positional.empty() || !recordFile.empty()) : positional.size() != (recordFile.empty() ? 2u : 1u)) {
    std::fprintf(stderr, "%s: lint takes ALGO_ID and RECORD (or - or --record-file FILE), or --batch FILE\n",
                 kToolName);
    return 2;
  }
  int32_t algoId = 0;
  std::string record;
  if ((!batch && (!ParseAlgoId(positional[0], algoId, error) ||
                  !ReadRecord(recordFile.empty() ? positional[1] : "", recordFile, record, error))) ||
      (library.empty() && !FindDefaultModule(library, error))) {
    std::fprintf(stderr, "%s: %s\n", kToolName, error.c_str());
    return 2;
  }
  std::FILE* input = !batch ? nullptr : batchFile == "-" ? stdin : OpenInputFile(batchFile);
  if (batch && input == nullptr) {
    std::fprintf(stderr, "%s: cannot read batch file %s\n", kToolName, batchFile.c_str());
    return 2;
  }
  struct SCloser {
    std::FILE* file;
    ~SCloser() {
      if (file != nullptr && file != stdin) std::fclose(file);
    }
  } closer{input};

  CTraceGate gate(false);
  CDroppedTrace dropped;
  auto fail = [&gate](const std::string& text) {
    gate.Message(std::string(kToolName) + ": " + text + "\n");
    return 2;
  };
  const std::string configuration = ConfigurationBesideModule(library);
  CRouter& router = CRouter::GetInstance();
  if (bqx::LoadConfigurationFile(configuration, router) == 0) {
    return fail("no algorithm configured: " + configuration + " is missing or holds no usable entry");
  }
  struct SClear {
    CRouter& router;
    ~SClear() { router.Clear(); }
  } clear{router};

  if (!batch) {
    CAlgo* algo = router.FindAlgo(algoId);
    if (algo == nullptr) return fail("algorithm ID " + std::to_string(algoId) + " is not configured");
    SLintResult result;
    if (!LintRecord(algo, record, json, CJsonWriter::kLines, configuration, result, error)) return fail(error);
    Write(result.out);
    return result.selectable == result.candidates && result.warnings == 0 ? 0 : 1;
  }

  // A batch: ALGO_ID<TAB>RECORD a line (an expected answer after another tab
  // is not looked at), read as a stream; each record's report is headed by
  // its line, and the totals close it. With --json, one document a line.
  SLintResult total;
  size_t errors = 0;
  size_t records = 0;
  std::string line;
  CProgress progress("records");
  for (uint64_t number = 1; ReadBatchLine(input, line); progress.Step(number++)) {
    if (!BatchCase(line, number == 1)) continue;
    const std::string where = "line " + std::to_string(number) + ": ";
    const size_t tab = line.find('\t');
    const size_t end = tab == std::string::npos ? tab : line.find('\t', tab + 1);
    error.clear();
    CAlgo* algo = nullptr;
    if (tab == std::string::npos) {
      error = "expected ALGO_ID<TAB>RECORD";
    } else if (ParseAlgoId(line.substr(0, tab), algoId, error) && (algo = router.FindAlgo(algoId)) == nullptr) {
      error = "algorithm ID " + std::to_string(algoId) + " is not configured";
    }
    SLintResult result;
    if (error.empty()) {
      record = line.substr(tab + 1, end == std::string::npos ? end : end - tab - 1);
      LintRecord(algo, record, json, CJsonWriter::kInline, configuration, result, error);
    }
    if (!error.empty()) {
      gate.Message(std::string(kToolName) + ": " + where + error + "\n");
      ++errors;
      continue;
    }
    ++records;
    Write(json ? result.out : where + result.out);
    total.candidates += result.candidates;
    total.selectable += result.selectable;
    total.warnings += result.warnings;
  }
  if (!json) Write(std::to_string(records) + " records: " + Summary(total.candidates, total.selectable, total.warnings));
  if (errors > 0) return 2;
  return total.selectable == total.candidates && total.warnings == 0 ? 0 : 1;
}

}  // namespace tool
