// The explain report's words over the decision record that the rule filled.

#include "analysis/explain_report.h"

#include <algorithm>
#include <vector>

#include "analysis/json_writer.h"

using bqx::CAlgo;
using bqx::CParamRange;
using bqx::EMet;
using bqx::EOutcome;
using bqx::SCandidateDecision;
using bqx::SDecision;
using bqx::SEcuVariant;
using bqx::SParam;
using bqx::SParamMet;
using bqx::SParseOutcome;

namespace tool {
namespace {

std::string Number(uint64_t n) { return std::to_string(n); }

// The missing algorithm is tested first because ExplainRecord leaves the decision unfilled in that
// case, so its outcome would say nothing about the record.
const char* OutcomeKind(const SExplainReport& r) {
  if (r.algo == nullptr) return "not-configured";
  switch (r.decision.outcome) {
    case EOutcome::kChosen:
      return "chosen";
    case EOutcome::kAmbiguous:
      return "ambiguous";
    case EOutcome::kNothingQualified:
      return "nothing-qualified";
    case EOutcome::kParseFailed:
      return "parse-failed";
    case EOutcome::kNeverAnswers:
      return "never-answers";
  }
  return "";
}

const char* MetKind(EMet met) {
  switch (met) {
    case EMet::kSame:
      return "same";
    case EMet::kDifferent:
      return "different";
    case EMet::kMissing:
      return "missing";
    case EMet::kNotCompared:
      return "not-compared";
  }
  return "";
}

// The words for kDifferent end in a colon and a blank because ExplainText appends the delivered
// value to them; the other words stand alone.
const char* MetWords(EMet met) {
  switch (met) {
    case EMet::kSame:
      return "delivered, same value";
    case EMet::kDifferent:
      return "delivered with another value: ";
    case EMet::kMissing:
      return "not delivered";
    case EMet::kNotCompared:
      return "not looked at by this rule";
  }
  return "";
}

// The tests run from the outside in. Without an algorithm, or with an empty record, no parse took
// place, so the parse outcome in the decision must not be put into words.
std::string ParseWords(const SExplainReport& r) {  // ExplainParseText
  if (r.algo == nullptr) return "not parsed";
  if (r.recordEmpty) return "not parsed: the record is empty";
  const SParseOutcome& outcome = r.decision.parse;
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
    // Unlike the stops above, this one is not worded as a failure, since only the last group is
    // lost. With groupField 7 the text names field 7 and says that the group starting there was
    // dropped.
    case SParseOutcome::kGroupCutShort:
      return "the record ends inside the candidate group that starts at field " + std::to_string(outcome.groupField) +
             "; that group was dropped";
  }
  return "";
}

// The place is an index into the decision's candidates, not a variant's ID. It needs a configured
// algorithm and the decision which that same algorithm filled.
const SEcuVariant& VariantAt(const SExplainReport& r, size_t place) { return r.algo->Decided(r.decision, place); }
// The expected parameters of the candidate at place.
CParamRange ParamsAt(const SExplainReport& r, size_t place) {
  return r.algo->GetEcuVariants().variants.Params(VariantAt(r, place));
}

// Only a failed parse and an algorithm that never answers have fixed words here. Any other outcome
// is worded by the reason the rule left in the decision, and stays empty when there is none.
std::string OutcomeWords(const SExplainReport& r) {
  if (r.algo == nullptr) return "algorithm ID " + std::to_string(r.algoId) + " is not configured";
  const SDecision& d = r.decision;
  switch (d.outcome) {
    case EOutcome::kParseFailed:
      return "the record could not be parsed, so no candidate was looked at";
    case EOutcome::kNeverAnswers:
      return "this algorithm never answers: it reads the record and gives no variant";
    default:
      break;
  }
  return d.reason != nullptr ? d.reason->words(*r.algo, d) : std::string();
}

// The outcome's details: a rule's note, the levels or groups given up, and,
// when nothing qualified, the candidates closest to it and what kept them out.
std::vector<std::string> Details(const SExplainReport& r) {
  std::vector<std::string> details;
  if (r.algo == nullptr) return details;
  const SDecision& d = r.decision;
  // The rule's notes come first and are asked for under any outcome; the nearest candidates follow
  // only when nothing qualified.
  r.algo->Rule().Notes(*r.algo, d, details);
  if (d.outcome != EOutcome::kNothingQualified) return details;
  // Places are sorted instead of the candidates themselves, because VariantAt and ParamsAt need a
  // candidate's original place.
  std::vector<size_t> order;
  for (size_t i = 0; i < d.candidates.size(); ++i) order.push_back(i);
  // Most agreeing parameters first, and a stable sort keeps ties in the rule's order. Agreeing
  // counts of 1, 3, 3, 0 give the places 1, 2, 0, 3, of which the first three are described.
  std::stable_sort(order.begin(), order.end(),
                   [&d](size_t a, size_t b) { return d.candidates[a].agreeing > d.candidates[b].agreeing; });
  for (size_t k = 0; k < order.size() && k < 3; ++k) {
    const SCandidateDecision& c = d.candidates[order[k]];
    const SEcuVariant& variant = VariantAt(r, order[k]);
    const CParamRange params = ParamsAt(r, order[k]);
    std::string why;
    // Entry j of the decision and expected parameter j belong together, so both lists must keep
    // the same order.
    for (size_t j = 0; j < c.params.size(); ++j) {
      const SParam& p = params[j];
      const EMet met = c.params[j].met;
      // Parameters that agree are only counted. If none is left to explain, why stays empty and
      // the line ends after the count.
      if (met == EMet::kSame) continue;
      why += (why.empty() ? "" : "; ") + Escape(r.algo->Text(p.name)) + " " +
             (met == EMet::kDifferent ? "expected " + Quote(r.algo->Text(p.value)) + ", ECU has " +
                                            Quote(r.algo->Text(c.params[j].delivered))
              : met == EMet::kMissing ? "not delivered by the ECU"
                                      : "not looked at by this rule");
    }
    // A candidate with two of three parameters agreeing reads "(2 of 3 expected parameters agree;
    // " followed by what kept the third from agreeing.
    details.push_back("nearest: " + std::to_string(variant.id) + "|" + Escape(r.algo->Text(variant.name)) + " (" +
                      Number(c.agreeing) + " of " + Number(c.params.size()) + " expected parameters agree" +
                      (why.empty() ? "" : "; " + why) + ")");
  }
  return details;
}

// ---------------------------------------------------------------------------
// Writing the report

}  // namespace

// Builds the report as lines of text, leaving out sections that have nothing to show. Without an
// algorithm the candidate list must be empty, because the candidate loop uses r.algo without
// testing it.
std::string ExplainText(const SExplainReport& r) {
  const SDecision& d = r.decision;
  std::string out = "configuration " + r.configuration + "\n";
  out += "algorithm " + std::to_string(r.algoId) + (r.className.empty() ? "" : " (" + r.className + ")");
  if (!d.lookedUp.empty()) {
    std::string names;
    for (const std::string& n : d.lookedUp) names += (names.empty() ? "" : ", ") + Quote(n);
    out += ", looks up " + names;
  }
  out += "\nparse: " + ParseWords(r) + "\n";
  // A named empty vector, so that ident has something to refer to when there is no algorithm.
  const std::vector<SParam> noParams;
  const std::vector<SParam>& ident = r.algo != nullptr ? r.algo->GetIdentParams().params : noParams;
  // After a successful parse the heading appears even with a count of 0. After a failed one it
  // appears only if some parameters were read before the stop.
  if (d.parsed || !ident.empty()) {
    out += "identification parameters (" + Number(ident.size()) + "):\n";
    for (size_t i = 0; i < ident.size(); ++i) {
      out += "  " + Number(i + 1) + ". " + Escape(r.algo->Text(ident[i].name)) + " = " +
             Quote(r.algo->Text(ident[i].value)) + "\n";
    }
  }
  if (!d.candidates.empty()) {
    out += "candidates (" + Number(d.candidates.size()) + "), in the order the rule saw them:\n";
    for (size_t i = 0; i < d.candidates.size(); ++i) {
      const SEcuVariant& variant = VariantAt(r, i);
      const std::string rule = r.algo->Rule().CandidateWords(*r.algo, d, i);
      out += "  #" + Number(i + 1) + " " + std::to_string(variant.id) + "|" + Escape(r.algo->Text(variant.name));
      out += (rule.empty() ? "" : ": " + rule) + "\n";
      const CParamRange params = ParamsAt(r, i);
      for (size_t j = 0; j < params.size(); ++j) {
        const SParam& p = params[j];
        // The decision must hold one entry for each expected parameter, since this loop runs to
        // the end of the expected list.
        const SParamMet& met = d.candidates[i].params[j];
        out +=
            "      " + Escape(r.algo->Text(p.name)) + " = " + Quote(r.algo->Text(p.value)) + "  " + MetWords(met.met);
        if (met.met == EMet::kDifferent) out += Quote(r.algo->Text(met.delivered));
        out += "\n";
      }
    }
  }
  out += "outcome: " + OutcomeWords(r) + "\n";
  for (const std::string& detail : Details(r)) out += "  " + detail + "\n";
  out += r.found ? "answer: " + Escape(r.answer) + "\n" : "answer: none (FindEcuVariant gives false)\n";
  // ExplainRecord does not set checked; the caller does, once it has asked the module. An empty
  // checkProblem then means that both answers agree.
  if (r.checked) {
    out += r.checkProblem.empty() ? "check: the module " + r.module + " gives the same answer\n"
                                  : "check FAILED: " + r.checkProblem + "\n";
  }
  return out;
}

// Uses the same wording helpers as ExplainText, so the two forms cannot drift apart. The top-level
// keys are written whatever the outcome, and a reader finds empty arrays where the text leaves a
// section out.
std::string ExplainJson(const SExplainReport& r) {
  const SDecision& d = r.decision;
  CJsonWriter json;
  json.BeginObject(CJsonWriter::kLines);
  json.Key("configuration").Path(r.configuration);
  json.Key("module").Path(r.module);
  json.Key("algorithm").BeginObject().Key("id").Number(r.algoId).Key("class").String(r.className);
  json.Key("names").BeginArray();
  for (const std::string& name : d.lookedUp) json.String(name);
  json.EndArray().EndObject();
  json.Key("parse").BeginObject().Key("ok").Bool(d.parsed).Key("text").String(ParseWords(r)).EndObject();
  json.Key("identificationParameters").BeginArray();
  if (r.algo != nullptr) {
    for (const SParam& p : r.algo->GetIdentParams().params) {
      json.BeginObject().Key("name").String(r.algo->Text(p.name)).Key("value").String(r.algo->Text(p.value));
      json.EndObject();
    }
  }
  json.EndArray();
  json.Key("candidates").BeginArray(CJsonWriter::kLines);
  for (size_t i = 0; i < d.candidates.size(); ++i) {
    const SCandidateDecision& c = d.candidates[i];
    const SEcuVariant& variant = VariantAt(r, i);
    // Places count from 1, matching the # numbers of the text form.
    json.BeginObject().Key("place").Number(static_cast<int64_t>(i + 1)).Key("id").Number(variant.id);
    json.Key("name").String(r.algo->Text(variant.name)).Key("qualifies").Bool(c.qualifies);
    json.Key("rule").String(r.algo->Rule().CandidateWords(*r.algo, d, i)).Key("parameters").BeginArray();
    const CParamRange params = ParamsAt(r, i);
    for (size_t j = 0; j < c.params.size(); ++j) {
      const SParam& p = params[j];
      json.BeginObject().Key("name").String(r.algo->Text(p.name)).Key("value").String(r.algo->Text(p.value));
      json.Key("status").String(MetKind(c.params[j].met));
      // Written only for a differing value: an agreeing one is already given as the expected
      // value, and a missing one has nothing to show.
      if (c.params[j].met == EMet::kDifferent) json.Key("delivered").String(r.algo->Text(c.params[j].delivered));
      json.EndObject();
    }
    json.EndArray().EndObject();
  }
  json.EndArray();
  json.Key("outcome").BeginObject().Key("kind").String(OutcomeKind(r)).Key("text").String(OutcomeWords(r));
  json.Key("details").BeginArray();
  for (const std::string& detail : Details(r)) json.String(detail);
  json.EndArray().EndObject();
  json.Key("answer").StringOrNull(r.found, r.answer);
  json.Key("check").BeginObject().Key("done").Bool(r.checked);
  // This is also false when no check was made, so it has to be read together with done.
  json.Key("same").Bool(r.checked && r.checkProblem.empty()).Key("problem").String(r.checkProblem).EndObject();
  json.EndObject();
  return json.Text();
}

// These give other code the same words and kinds as the full report, as ExplainAll needs for its
// rows.
std::string ExplainOutcomeLine(const SExplainReport& report) { return OutcomeWords(report); }
std::string ExplainOutcomeKind(const SExplainReport& report) { return OutcomeKind(report); }

std::string ExplainParseText(const SExplainReport& report) { return ParseWords(report); }

// Runs one evaluation and stores its answer and decision in the report; the IDs, names and paths
// are the caller's to fill. The report keeps the bare algorithm pointer, and the writers above
// read names and values through it, so the algorithm must outlive their use of the report.
void ExplainRecord(CAlgo* algo, const std::string& record, SExplainReport& report) {
  report.algo = algo;
  report.found = false;
  report.answer.clear();
  // The decision and recordEmpty stay as they were here, so the caller should pass a fresh report.
  if (algo == nullptr) return;
  report.recordEmpty = record.empty();
  // An empty record never reaches the algorithm. The decision is reset so that no candidates of an
  // earlier run remain, and the outcome is set by hand as a failed parse.
  if (report.recordEmpty) {
    report.decision = SDecision();
    report.decision.outcome = EOutcome::kParseFailed;
    return;
  }
  // A buffer that any answer to this record fits.
  std::vector<char> buffer(record.size() + 16, '\0');
  // Goes in as the buffer's size and is read back as the answer's length. A record of 40 bytes
  // gives 56 on the way in.
  int32_t outLen = static_cast<int32_t>(buffer.size());
  // Held until the function returns, so the evaluation and the filling of the decision are one
  // turn under this algorithm's mutex. Later reading of the report is not covered by it.
  bqx::platform::CLocked turn(algo->LookupMutex());
  if (algo->Explain(record.data(), static_cast<int32_t>(record.size()), buffer.data(), &outLen, report.decision)) {
    report.found = true;
    // Copied by length, so the answer does not depend on a terminating zero.
    report.answer.assign(buffer.data(), static_cast<size_t>(outLen));
  }
}

}  // namespace tool
