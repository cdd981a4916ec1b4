// The batch report's adapter to the library: a side set up as diff sets one
// up (a private copy of its module beside its configuration, loaded from
// there), the configuration also walked in a library session of its own in
// this process, and each case decided by the library's own evaluation with
// its decision record, then asked of the module as a host asks it.

#include "analysis/report_side.h"

#include <algorithm>
#include <sstream>

#include "core/decision.h"
#include "analysis/inputs.h"
#include "analysis/words.h"
#include "analysis/explain_report.h"
#include "analysis/host.h"
#include "analysis/session.h"
#include "analysis/setup.h"

using bqx::EOutcome;
using bqx::SDecision;
using bqx::STie;

namespace tool {

struct CReportSide::SState {
  CSide side;
  // The in-process walk, with the trace dropped: the module's own trace is
  // the one shown.
  CSession session{false};
  SExplainReport report;
  std::string record;  // of the last case
};

CReportSide::CReportSide() : state(new SState) {}
CReportSide::~CReportSide() = default;

const std::string& CReportSide::Module() const { return state->side.Setup().Module(); }
const std::string& CReportSide::Configuration() const { return state->side.Setup().Configuration(); }

std::string CReportSide::ClassName(int32_t algoId) const {
  return state->session.Find(algoId) != nullptr ? CSession::ClassName(algoId) : "";
}

bool CReportSide::SetUp(const SSideRequest& request, std::string& error) {
  SState& s = *state;
  if (!s.side.SetUp(request, error)) return false;
  // The walk reads the configuration the module's copy reads, as explain's.
  if (!s.session.Load(s.side.Setup().Configuration(), error)) {
    error = "no algorithm configured: " + error;
    return false;
  }
  if (!s.session.Configured()) {
    error = s.session.NothingConfiguredText();
    return false;
  }
  return true;
}

void CReportSide::Decide(int32_t algoId, const std::string& record, SSideOutcome& outcome) {
  SState& s = *state;
  s.record = record;
  s.report = SExplainReport();
  s.report.algoId = algoId;
  ExplainRecord(s.session.Find(algoId), record, s.report);
  const SDecision& d = s.report.decision;
  // The strings of the candidates stay, to be written over.
  std::vector<std::string> offered;
  offered.swap(outcome.offered);
  outcome = SSideOutcome();
  outcome.offered.swap(offered);
  if (s.report.algo == nullptr) {
    outcome.kind = EReportKind::kNotConfigured;
  } else {
    switch (d.outcome) {
      case EOutcome::kChosen:
        outcome.kind = EReportKind::kChosen;
        break;
      case EOutcome::kAmbiguous:
        outcome.kind = EReportKind::kAmbiguous;
        break;
      case EOutcome::kNothingQualified:
        outcome.kind = EReportKind::kNothingQualified;
        break;
      case EOutcome::kParseFailed:
        outcome.kind = EReportKind::kParseFailed;
        break;
      case EOutcome::kNeverAnswers:
        outcome.kind = EReportKind::kNeverAnswers;
        break;
    }
  }
  if (s.report.algo != nullptr) {
    const size_t seen = std::min(d.candidates.size(), s.report.algo->GetEcuVariants().variants.size());
    if (outcome.offered.size() < seen) outcome.offered.resize(seen);
    for (size_t i = 0; i < seen; ++i) {
      const bqx::SEcuVariant& variant = s.report.algo->Decided(d, i);
      std::string& text = outcome.offered[i];
      text = std::to_string(variant.id);
      text += '|';
      text += s.report.algo->Text(variant.name);
    }
    outcome.offeredCount = seen;
  }
  outcome.found = s.report.found;
  outcome.answer = s.report.answer;
  if (outcome.kind == EReportKind::kNothingQualified) {
    // The rule's word and heading for why nothing qualified.
    const bool titled = d.reason != nullptr && d.reason->title != nullptr;
    outcome.reasonKey = titled ? d.reason->key : "other";
    outcome.reasonTitle = titled ? d.reason->title : "nothing qualified";
  }
  const SAnswer asked = s.side.Host().Identify(algoId, record, static_cast<int32_t>(record.size() + 16));
  if (asked.Found() != outcome.found || (asked.Found() && asked.text != outcome.answer)) {
    outcome.moduleAgrees = false;
    outcome.moduleAnswer = asked.Found() ? asked.text : "-";
  }
}

SSideWords CReportSide::Words() const {
  const SExplainReport& r = state->report;
  SSideWords words;
  words.outcome = ExplainOutcomeLine(r);
  // The parse's words and the outcome's details as explain writes them.
  std::istringstream lines(ExplainText(r));
  std::string line;
  bool afterOutcome = false;
  while (std::getline(lines, line)) {
    if (line.compare(0, 7, "parse: ") == 0) words.parse = line.substr(7);
    if (line.compare(0, 9, "outcome: ") == 0) {
      afterOutcome = true;
    } else if (afterOutcome && line.compare(0, 2, "  ") == 0) {
      words.details.push_back(line.substr(2));
    } else {
      afterOutcome = false;
    }
  }
  if (r.algo != nullptr) {
    for (const STie& tie : r.decision.ties) {
      std::string ids;
      for (size_t place : tie.candidates) {
        ids += (ids.empty() ? "" : ", ") + std::to_string(r.algo->Decided(r.decision, place).id);
      }
      words.ties += (words.ties.empty() ? "" : "; ") + ids;
    }
  }
  return words;
}

std::string CReportSide::ExplainCommand(int32_t algoId, const std::string& record) const {
  const SSideRequest& request = state->side.Request();
  std::string command = std::string(kToolName) + " explain";
  // The side's own options, as the user gave them: explain takes --library
  // and --config as every command does.
  const std::string& library = request.kind == SSideRequest::kLibrary ? request.given : request.module;
  if (!library.empty()) command += " --library " + ShellWord(library, EShellQuoting::kOneLine);
  if (request.kind == SSideRequest::kConfig)
    command += " --config " + ShellWord(request.given, EShellQuoting::kOneLine);
  return command + " " + std::to_string(algoId) + " " + ShellWord(record, EShellQuoting::kOneLine);
}

}  // namespace tool
