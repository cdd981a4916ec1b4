// ecu-identify explain: why the library gives the answer it gives. The record
// is recognised in this process by the library's own code, configured from
// the same file; then each maker's rule is asked for the view it decided by,
// and the loaded module is asked the same question as a host asks it, to
// check that the report's answer is the library's.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "algorithms/cnh_algo.h"
#include "algorithms/fiat_algo.h"
#include "algorithms/mercedes_algo.h"
#include "algorithms/psa_algo.h"
#include "algorithms/renault_algo.h"
#include "brundelquaxite.h"
#include "config/configuration.h"
#include "config/factory.h"
#include "core/algo.h"
#include "interface/exports.h"
#include "interface/router.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/module_loader.h"
#include "trace/debug.h"

namespace tool {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// The report, built once and then written as text or JSON.

struct SParamView {
  std::string name;
  std::string value;
  // "same", "different", "missing" (the ECU delivered no parameter of that
  // name) or "not-compared" (the rule never looks at it).
  std::string status;
  std::string delivered;  // the ECU's value, when "different"
};

struct SCandidateView {
  size_t place = 0;  // position in the list as the rule saw it, from 1
  int32_t id = 0;
  std::string name;
  std::vector<SParamView> params;
  size_t agreeing = 0;
  std::string rule;  // the rule's own view, in words
  bool qualifies = false;
};

struct SReport {
  std::string configuration;
  std::string module;
  int32_t algoId = 0;
  std::string className;
  std::vector<std::string> configuredNames;  // the names the rule looks up
  bool parsed = false;
  std::string parse;  // how the parse ended, in words
  std::vector<SParamView> ident;  // name and value only
  std::vector<SCandidateView> candidates;
  std::string outcomeKind;  // chosen, ambiguous, nothing-qualified, parse-failed, never-answers, not-configured
  std::string outcome;
  std::vector<std::string> details;
  bool found = false;
  std::string answer;
  int32_t answerLength = 0;
  bool checked = false;
  std::string checkProblem;  // empty when the module gave the same answer
};

std::string Quote(const std::string& text) { return "\"" + text + "\""; }

std::string IdList(const std::vector<const SEcuVariant*>& variants) {
  std::string ids;
  for (const SEcuVariant* v : variants) ids += (ids.empty() ? "" : ", ") + std::to_string(v->id);
  return ids;
}

// The comparison of one expected parameter with what the ECU delivered
// under its name, by the lookup every rule uses.
SParamView CompareByName(const CAlgo& algo, const SParam& expected, bool compared) {
  SParamView view{algo.Text(expected.name), algo.Text(expected.value), "", ""};
  const SParam* delivered = algo.FindIdentParam(view.name);
  if (delivered == nullptr) {
    view.status = "missing";
  } else if (algo.SameText(delivered->value, expected.value)) {
    view.status = "same";
  } else {
    view.status = "different";
    view.delivered = algo.Text(delivered->value);
  }
  if (!compared) view.status = "not-compared";
  return view;
}

void AddCandidates(SReport& report, const CAlgo& algo, const std::vector<std::string>& comparedNames,
                   bool allCompared) {
  const std::vector<SEcuVariant>& variants = algo.GetEcuVariants().variants;
  for (size_t i = 0; i < variants.size(); ++i) {
    SCandidateView view;
    view.place = i + 1;
    view.id = variants[i].id;
    view.name = algo.Text(variants[i].name);
    for (const SParam& p : variants[i].Params()) {
      const bool compared = allCompared || std::find(comparedNames.begin(), comparedNames.end(),
                                                     algo.View(p.name)) != comparedNames.end();
      view.params.push_back(CompareByName(algo, p, compared));
      if (view.params.back().status == "same") ++view.agreeing;
    }
    report.candidates.push_back(std::move(view));
  }
}

// When nothing qualified: the candidates closest to it, and what kept them out.
void AddNearest(SReport& report) {
  std::vector<const SCandidateView*> order;
  for (const SCandidateView& c : report.candidates) order.push_back(&c);
  std::stable_sort(order.begin(), order.end(),
                   [](const SCandidateView* a, const SCandidateView* b) { return a->agreeing > b->agreeing; });
  for (size_t i = 0; i < order.size() && i < 3; ++i) {
    const SCandidateView& c = *order[i];
    std::string why;
    for (const SParamView& p : c.params) {
      if (p.status == "same") continue;
      why += (why.empty() ? "" : "; ") + p.name + " " +
             (p.status == "different"  ? "expected " + Quote(p.value) + ", ECU has " + Quote(p.delivered)
              : p.status == "missing"  ? "not delivered by the ECU"
                                       : "not looked at by this rule");
    }
    report.details.push_back("nearest: " + std::to_string(c.id) + "|" + c.name + " (" +
                             std::to_string(c.agreeing) + " of " + std::to_string(c.params.size()) +
                             " expected parameters agree" + (why.empty() ? "" : "; " + why) + ")");
  }
}

void ExplainFiat(SReport& report, const CFiatAlgo& algo) {
  const std::string& isoName = algo.GetParameters().isoCodeName;
  report.configuredNames = {isoName};
  AddCandidates(report, algo, {isoName}, false);
  const SIsoCodeMatch match = algo.MatchIsoCode(true);
  if (match.isoCode == nullptr) {
    report.outcomeKind = "nothing-qualified";
    report.outcome = "the ECU delivered no identification parameter named " + Quote(isoName);
    return;
  }
  std::vector<const SEcuVariant*> carrying;
  for (size_t i = 0; i < report.candidates.size(); ++i) {
    const uint64_t hits = match.hitsByCandidate[i];
    report.candidates[i].rule = "carries the ISO code " + std::to_string(hits) + (hits == 1 ? " time" : " times");
    report.candidates[i].qualifies = hits > 0;
    if (hits > 0) carrying.push_back(&algo.GetEcuVariants().variants[i]);
  }
  const std::string iso = isoName + " = " + Quote(algo.Text(match.isoCode->value));
  if (match.hits == 1) {
    report.outcomeKind = "chosen";
    report.outcome = "chosen: the only candidate expecting the ECU's ISO code " + iso;
  } else if (match.hits == 0) {
    report.outcomeKind = "nothing-qualified";
    report.outcome = "no candidate expects the ECU's ISO code " + iso;
  } else {
    report.outcomeKind = "ambiguous";
    report.outcome = "ambiguous: " + std::to_string(match.hits) + " expected parameters carry the ISO code " + iso +
                     " (candidates " + IdList(carrying) + "); exactly one must";
  }
}

void ExplainRenault(SReport& report, CRenaultAlgo& algo) {
  const SRenaultParameters& names = algo.GetParameters();
  report.configuredNames = {names.diagVersionName, names.softVersion1Name, names.softVersion2Name};
  AddCandidates(report, algo, report.configuredNames, false);
  const size_t identCount = algo.GetIdentParams().params.size();
  const std::vector<SEcuVariant>& variants = algo.GetEcuVariants().variants;
  for (size_t i = 0; i < variants.size(); ++i) {
    const size_t level = CRenaultAlgo::QualifyingLevel(variants[i], identCount);
    report.candidates[i].qualifies = level > 0;
    report.candidates[i].rule = "count " + std::to_string(variants[i].matchCount) + " of " +
                                std::to_string(variants[i].paramCount) + " expected; " +
                                (level > 0 ? "qualifies at level " + std::to_string(level) : "qualifies at no level");
  }
  const SLevelChoice choice = algo.ChooseByLevel();
  // Levels searched before the answer (or all of them) that held a tie.
  for (size_t level = identCount; level >= 1 && level > choice.level; --level) {
    if (choice.qualifying[level] < 2) continue;
    std::vector<const SEcuVariant*> tied;
    for (const SEcuVariant& v : variants) {
      if (CRenaultAlgo::QualifyingLevel(v, identCount) == level) tied.push_back(&v);
    }
    report.details.push_back("level " + std::to_string(level) + " given up: " + std::to_string(tied.size()) +
                             " candidates tie (" + IdList(tied) + ")");
  }
  if (choice.chosen != nullptr) {
    report.outcomeKind = "chosen";
    report.outcome = "chosen at level " + std::to_string(choice.level) + " of " + std::to_string(identCount) +
                     ": the only candidate there that agrees completely";
  } else if (!report.details.empty()) {
    report.outcomeKind = "ambiguous";
    report.outcome = "ambiguous: every level that had a completely agreeing candidate had more than one";
  } else {
    report.outcomeKind = "nothing-qualified";
    report.outcome = identCount == 0 ? "the record has no identification parameters, so there is no level to try"
                                     : "no candidate agrees completely at any level from " +
                                           std::to_string(identCount) + " down to 1";
  }
}

const char* GroupWords(int group) {
  switch (group) {
    case 1: return "group 1 (expects DIAG = first value and MB_NUMBER = second value)";
    case 2: return "group 2 (expects only DIAG = first value)";
    case 3: return "group 3 (expects only MB_NUMBER = second value)";
    case 4: return "group 4 (expects only DIAG = the single value)";
    case 5: return "group 5 (expects only MB_NUMBER = the single value)";
    default: return "no group";
  }
}

void ExplainMercedes(SReport& report, CMercedesAlgo& algo) {
  const SMercedesParameters& names = algo.GetParameters();
  report.configuredNames = {names.diagName, names.mbNumberName};
  AddCandidates(report, algo, {}, true);
  const std::vector<SEcuVariant>& variants = algo.GetEcuVariants().variants;
  for (size_t i = 0; i < variants.size(); ++i) {
    const int group = algo.GroupOf(variants[i]);
    report.candidates[i].qualifies = group > 0;
    report.candidates[i].rule = GroupWords(group);
  }
  const size_t identCount = algo.GetIdentParams().params.size();
  const SGroupChoice choice = algo.ChooseByGroup();
  for (int group = 1; group <= 5 && (choice.group == 0 || group < choice.group); ++group) {
    if (choice.members[group] < 2) continue;
    std::vector<const SEcuVariant*> tied;
    for (const SEcuVariant& v : variants) {
      if (algo.GroupOf(v) == group) tied.push_back(&v);
    }
    report.details.push_back("group " + std::to_string(group) + " given up: " + std::to_string(tied.size()) +
                             " candidates (" + IdList(tied) + ")");
  }
  report.details.insert(report.details.begin(),
                        "the rule compares by position: the first identification value counts as the DIAG value"
                        ", the second as the MB number, whatever their names");
  if (choice.chosen != nullptr) {
    report.outcomeKind = "chosen";
    report.outcome = std::string("chosen by ") + GroupWords(choice.group) + ", its only member";
  } else if (identCount != 1 && identCount != 2) {
    report.outcomeKind = "nothing-qualified";
    report.outcome = "the record has " + std::to_string(identCount) +
                     " identification parameters; the rule answers only with 1 or 2";
  } else if (report.details.size() > 1) {
    report.outcomeKind = "ambiguous";
    report.outcome = "ambiguous: every group that had members had more than one";
  } else {
    report.outcomeKind = "nothing-qualified";
    report.outcome = "no candidate falls into any group";
  }
}

void ExplainPsa(SReport& report, CPsaAlgo& algo) {
  AddCandidates(report, algo, {}, true);
  std::vector<std::vector<size_t>> missing;
  const SEcuVariant* chosen = algo.ChooseFirstAgreeing(&missing);
  const std::vector<SEcuVariant>& variants = algo.GetEcuVariants().variants;
  for (size_t i = 0; i < variants.size(); ++i) {
    SCandidateView& view = report.candidates[i];
    view.qualifies = missing[i].empty();
    // The rule asks whether any identification parameter has the same name
    // and value; the lookup by name shows the first one only.
    for (size_t j = 0; j < view.params.size(); ++j) {
      const bool delivered = std::find(missing[i].begin(), missing[i].end(), j) == missing[i].end();
      if (delivered && view.params[j].status != "same") {
        view.params[j].status = "same";
        view.params[j].delivered.clear();
        ++view.agreeing;
      }
    }
    std::string notDelivered;
    for (size_t j : missing[i]) notDelivered += (notDelivered.empty() ? "" : ", ") + view.params[j].name;
    view.rule = "place " + std::to_string(view.place) + " after the sort; " +
                (view.qualifies ? "qualifies: every expected parameter delivered with its value"
                                : "kept out: not delivered with the expected value: " + notDelivered);
  }
  if (chosen != nullptr) {
    report.outcomeKind = "chosen";
    report.outcome = chosen->paramCount == 0
                         ? "chosen by default: no candidate with expected parameters agrees, and this one expects none"
                         : "chosen: the first candidate after the sort (most expected parameters first) that agrees"
                           " completely";
  } else {
    report.outcomeKind = "nothing-qualified";
    report.outcome = "no candidate agrees completely, and none expects nothing";
  }
}

// ---------------------------------------------------------------------------
// Writing the report

void Write(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// The code point of the UTF-8 sequence at text[at], advancing at past it;
// false if no well-formed sequence starts there (a stray byte, an overlong
// form, a surrogate, beyond U+10FFFF).
bool NextCodePoint(const std::string& text, size_t& at, uint32_t& point) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  const size_t length = lead < 0x80             ? 1
                        : (lead & 0xE0) == 0xC0 ? 2
                        : (lead & 0xF0) == 0xE0 ? 3
                        : (lead & 0xF8) == 0xF0 ? 4
                                                : 0;
  if (length == 0 || text.size() - at < length) return false;
  point = length == 1 ? lead : lead & (0x7Fu >> length);
  for (size_t k = 1; k < length; ++k) {
    const unsigned char c = static_cast<unsigned char>(text[at + k]);
    if ((c & 0xC0) != 0x80) return false;
    point = point << 6 | (c & 0x3Fu);
  }
  static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (point < kLeast[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
  at += length;
  return true;
}

// A path in JSON. Paths are UTF-8 on Windows, and usually elsewhere: one that
// is well-formed UTF-8 shows its characters' code points (beyond U+FFFF as a
// surrogate pair); any other is shown byte by byte, as JsonString shows text.
std::string JsonPath(const std::string& path) {
  std::string out = "\"";
  for (size_t at = 0; at < path.size();) {
    uint32_t point = 0;
    if (!NextCodePoint(path, at, point)) return JsonString(path);
    char escaped[16];
    if (point == '"' || point == '\\') {
      out += '\\';
      out += static_cast<char>(point);
    } else if (point >= 0x20 && point < 0x7F) {
      out += static_cast<char>(point);
    } else if (point < 0x10000) {
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(point));
      out += escaped;
    } else {
      const uint32_t above = point - 0x10000;
      std::snprintf(escaped, sizeof escaped, "\\u%04x\\u%04x", static_cast<unsigned>(0xD800 + (above >> 10)),
                    static_cast<unsigned>(0xDC00 + (above & 0x3FF)));
      out += escaped;
    }
  }
  return out + "\"";
}

void WriteText(const SReport& r) {
  std::string out = "configuration " + r.configuration + "\n";
  out += "algorithm " + std::to_string(r.algoId) + (r.className.empty() ? "" : " (" + r.className + ")");
  if (!r.configuredNames.empty()) {
    std::string names;
    for (const std::string& n : r.configuredNames) names += (names.empty() ? "" : ", ") + Quote(n);
    out += ", looks up " + names;
  }
  out += "\nparse: " + r.parse + "\n";
  if (r.parsed || !r.ident.empty()) {
    out += "identification parameters (" + std::to_string(r.ident.size()) + "):\n";
    for (size_t i = 0; i < r.ident.size(); ++i) {
      out += "  " + std::to_string(i + 1) + ". " + r.ident[i].name + " = " + Quote(r.ident[i].value) + "\n";
    }
  }
  if (!r.candidates.empty()) {
    out += "candidates (" + std::to_string(r.candidates.size()) + "), in the order the rule saw them:\n";
    for (const SCandidateView& c : r.candidates) {
      out += "  #" + std::to_string(c.place) + " " + std::to_string(c.id) + "|" + c.name;
      out += (c.rule.empty() ? "" : ": " + c.rule) + "\n";
      for (const SParamView& p : c.params) {
        out += "      " + p.name + " = " + Quote(p.value) + "  ";
        if (p.status == "same") out += "delivered, same value";
        if (p.status == "different") out += "delivered with another value: " + Quote(p.delivered);
        if (p.status == "missing") out += "not delivered";
        if (p.status == "not-compared") out += "not looked at by this rule";
        out += "\n";
      }
    }
  }
  out += "outcome: " + r.outcome + "\n";
  for (const std::string& d : r.details) out += "  " + d + "\n";
  if (r.found) {
    out += "answer: " + r.answer + "\n";
  } else {
    out += "answer: none (FindEcuVariant gives false)\n";
  }
  if (r.checked) {
    out += r.checkProblem.empty() ? "check: the module " + r.module + " gives the same answer\n"
                                  : "check FAILED: " + r.checkProblem + "\n";
  }
  Write(out);
}

void WriteJson(const SReport& r) {
  std::string out = "{\n";
  out += "  \"configuration\": " + JsonPath(r.configuration) + ",\n";
  out += "  \"module\": " + JsonPath(r.module) + ",\n";
  out += "  \"algorithm\": {\"id\": " + std::to_string(r.algoId) + ", \"class\": " + JsonString(r.className) +
         ", \"names\": [";
  for (size_t i = 0; i < r.configuredNames.size(); ++i) out += (i ? ", " : "") + JsonString(r.configuredNames[i]);
  out += "]},\n";
  out += "  \"parse\": {\"ok\": " + std::string(r.parsed ? "true" : "false") + ", \"text\": " + JsonString(r.parse) + "},\n";
  out += "  \"identificationParameters\": [";
  for (size_t i = 0; i < r.ident.size(); ++i) {
    out += std::string(i ? ", " : "") + "{\"name\": " + JsonString(r.ident[i].name) + ", \"value\": " +
           JsonString(r.ident[i].value) + "}";
  }
  out += "],\n  \"candidates\": [";
  for (size_t i = 0; i < r.candidates.size(); ++i) {
    const SCandidateView& c = r.candidates[i];
    out += std::string(i ? "," : "") + "\n    {\"place\": " + std::to_string(c.place) + ", \"id\": " +
           std::to_string(c.id) + ", \"name\": " + JsonString(c.name) + ", \"qualifies\": " +
           (c.qualifies ? "true" : "false") + ", \"rule\": " + JsonString(c.rule) + ", \"parameters\": [";
    for (size_t j = 0; j < c.params.size(); ++j) {
      const SParamView& p = c.params[j];
      out += std::string(j ? ", " : "") + "{\"name\": " + JsonString(p.name) + ", \"value\": " + JsonString(p.value) +
             ", \"status\": " + JsonString(p.status);
      if (p.status == "different") out += ", \"delivered\": " + JsonString(p.delivered);
      out += "}";
    }
    out += "]}";
  }
  out += std::string(r.candidates.empty() ? "" : "\n  ") + "],\n";
  out += "  \"outcome\": {\"kind\": " + JsonString(r.outcomeKind) + ", \"text\": " + JsonString(r.outcome) + ", \"details\": [";
  for (size_t i = 0; i < r.details.size(); ++i) out += (i ? ", " : "") + JsonString(r.details[i]);
  out += "]},\n";
  out += "  \"answer\": " + (r.found ? JsonString(r.answer) : std::string("null")) + ",\n";
  out += "  \"check\": {\"done\": " + std::string(r.checked ? "true" : "false") + ", \"same\": " +
         (r.checked && r.checkProblem.empty() ? "true" : "false") + ", \"problem\": " + JsonString(r.checkProblem) +
         "}\n}\n";
  Write(out);
}

// ---------------------------------------------------------------------------

void DropTrace(void*, const char*) {}

std::string ParseWords(const SParseOutcome& outcome) {
  const std::string n = std::to_string(outcome.identCount);
  switch (outcome.stop) {
    case SParseOutcome::kComplete:
      return "ok";
    case SParseOutcome::kNoField:
      return "failed: the record holds no field";
    case SParseOutcome::kNegativeCount:
      return "failed: field 0 gives " + n + " identification parameters, a negative number";
    case SParseOutcome::kTooFewIdentFields:
      return "failed: field 0 announces " + n + " identification parameters, but the record ends before them";
    case SParseOutcome::kNoCandidateGroup:
      return "failed: no candidate group follows the " + n + " identification parameters";
    case SParseOutcome::kGroupCutShort:
      return "the record ends inside the candidate group that starts at field " +
             std::to_string(outcome.groupField) + "; that group was dropped";
  }
  return "";
}

struct SAnswer {
  bool found = false;
  std::string text;
  int32_t outLen = 0;
};

// The host's question, asked with a buffer that any answer to this record fits.
SAnswer Ask(BqxFindEcuVariantFn find, int32_t algoId, const std::string& record) {
  const size_t size = record.size() + 16;
  std::vector<char> buffer(size, '\0');
  SAnswer answer;
  answer.outLen = static_cast<int32_t>(size);
  answer.found = find(algoId, record.data(), static_cast<int32_t>(record.size()), buffer.data(), &answer.outLen);
  if (answer.found) answer.text.assign(buffer.data(), static_cast<size_t>(answer.outLen));
  return answer;
}

// The same question, asked of the module as a host asks it.
std::string CheckWithModule(const std::string& modulePath, int32_t algoId, const std::string& record,
                            const SAnswer& expected) {
  CModule module;
  std::string error;
  if (!module.Open(modulePath, error)) return "cannot load module " + modulePath + ": " + error;
  const auto create = reinterpret_cast<BqxCreateFn>(module.Symbol(BQX_CREATE_NAME));
  const auto find = reinterpret_cast<BqxFindEcuVariantFn>(module.Symbol(BQX_FIND_ECU_VARIANT_NAME));
  const auto destroy = reinterpret_cast<BqxDestroyFn>(module.Symbol(BQX_DESTROY_NAME));
  if (create == nullptr || find == nullptr || destroy == nullptr) return "module " + modulePath + " lacks an export";
  if (create() == 0) {
    destroy();
    return "module " + modulePath + " configured nothing";
  }
  const SAnswer answer = Ask(find, algoId, record);
  destroy();
  if (answer.found != expected.found || answer.text != expected.text) {
    return "the module answers " + (answer.found ? answer.text : std::string("none")) + ", the report " +
           (expected.found ? expected.text : std::string("none"));
  }
  return "";
}

}  // namespace

int RunExplain(const std::vector<std::string>& args) {
  std::string library;
  std::string recordFile;
  bool json = false;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if ((a == "--library" || a == "--record-file") && i + 1 < args.size()) {
      (a == "--library" ? library : recordFile) = args[++i];
    } else if (a.rfind("--library=", 0) == 0) {
      library = a.substr(10);
    } else if (a.rfind("--record-file=", 0) == 0) {
      recordFile = a.substr(14);
    } else if (a == "--json") {
      json = true;
    } else if (a.size() > 1 && a[0] == '-' && !(a[1] >= '0' && a[1] <= '9')) {
      std::fprintf(stderr, "%s: unknown option '%s'\ntry '%s --help'\n", kToolName, a.c_str(), kToolName);
      return 2;
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() != (recordFile.empty() ? 2u : 1u)) {
    std::fprintf(stderr, "%s: explain takes ALGO_ID and RECORD (or - or --record-file FILE)\n", kToolName);
    return 2;
  }
  std::string error;
  int32_t algoId = 0;
  if (!ParseAlgoId(positional[0], algoId, error)) {
    std::fprintf(stderr, "%s: %s\n", kToolName, error.c_str());
    return 2;
  }
  std::string record;
  const std::string source = recordFile.empty() ? positional[1] : recordFile;
  if (recordFile.empty() && source != "-") {
    record = source;
  } else {
    if (!ReadAll(source, record, error)) {
      std::fprintf(stderr, "%s: cannot read record file %s: %s\n", kToolName, source.c_str(), error.c_str());
      return 2;
    }
    if (!record.empty() && record.back() == '\n') record.pop_back();
  }
  if (record.size() > 0x7FFFFFF0u) {
    std::fprintf(stderr, "%s: record too long\n", kToolName);
    return 2;
  }
  if (library.empty() && !FindDefaultModule(library, error)) {
    std::fprintf(stderr, "%s: %s\n", kToolName, error.c_str());
    return 2;
  }

  // The module writes its trace to this process's error stream; the report
  // is about decisions, so the trace stays hidden.
  CTraceGate gate(false);
  SReport report;
  std::error_code ignored;
  report.module = fs::weakly_canonical(fs::absolute(fs::u8path(library), ignored), ignored).u8string();
  report.configuration = ConfigurationPathBeside(report.module);
  report.algoId = algoId;

  // The library's own configuration walk and recognition, in this process.
  C_Debug::GetInstance().SetSink(&DropTrace, nullptr);
  CRouter& router = CRouter::GetInstance();
  if (LoadConfigurationFile(report.configuration, router) == 0) {
    gate.Message(std::string(kToolName) + ": no algorithm configured: " + report.configuration +
                 " is missing or holds no usable entry\n");
    return 2;
  }
  // The parse alone first, to learn where it ended; the recognition then
  // parses again and leaves the lists as the rule saw them.
  CAlgo* algo = router.FindAlgo(algoId);
  SParseOutcome outcome;
  if (algo != nullptr && !record.empty()) {
    algo->BuildEcuDatas(record.data(), static_cast<int32_t>(record.size()), &outcome);
  }
  const SAnswer answer = Ask(&FindEcuVariant, algoId, record);
  report.found = answer.found;
  report.answer = answer.text;
  report.answerLength = answer.outLen;

  if (algo == nullptr) {
    report.outcomeKind = "not-configured";
    report.outcome = "algorithm ID " + std::to_string(algoId) + " is not configured";
    report.parse = "not parsed";
  } else {
    if (const SAlgoMaker* maker = FindAlgoMaker(algoId)) report.className = maker->className;
    for (const SParam& p : algo->GetIdentParams().params) {
      report.ident.push_back(SParamView{algo->Text(p.name), algo->Text(p.value), "", ""});
    }
    report.parsed = !algo->GetEcuVariants().variants.empty();
    report.parse = record.empty() ? "not parsed: the record is empty" : ParseWords(outcome);
    if (!report.parsed) {
      report.outcomeKind = "parse-failed";
      report.outcome = "the record could not be parsed, so no candidate was looked at";

    } else if (auto* fiat = dynamic_cast<CFiatAlgo*>(algo)) {
      ExplainFiat(report, *fiat);
    } else if (auto* renault = dynamic_cast<CRenaultAlgo*>(algo)) {
      ExplainRenault(report, *renault);
    } else if (auto* mercedes = dynamic_cast<CMercedesAlgo*>(algo)) {
      ExplainMercedes(report, *mercedes);
    } else if (auto* psa = dynamic_cast<CPsaAlgo*>(algo)) {
      ExplainPsa(report, *psa);
    } else {
      AddCandidates(report, *algo, {}, false);
      report.outcomeKind = "never-answers";
      report.outcome = "this algorithm never answers: it reads the record and gives no variant";
    }
    if (report.outcomeKind == "nothing-qualified") AddNearest(report);
  }
  router.Clear();
  C_Debug::GetInstance().SetSink(nullptr, nullptr);

  report.checkProblem = CheckWithModule(library, algoId, record, answer);
  report.checked = true;
  if (json) {
    WriteJson(report);
  } else {
    WriteText(report);
  }
  if (!report.checkProblem.empty()) return 2;
  return report.found ? 0 : 1;
}

}  // namespace tool
