#include "analysis/explain.h"

#include "analysis/host.h"

namespace tool {

namespace {

// "the module answers A, the report B" when the module's answer differs
// from the report's, else empty.
std::string Compare(const SAnswer& answer, bool found, const std::string& reportAnswer) {
  if (answer.Found() == found && (!found || answer.text == reportAnswer)) return "";
  return "the module answers " + (answer.Found() ? answer.text : std::string("none")) + ", the report " +
         (found ? reportAnswer : std::string("none"));
}

SAnswer Ask(const CHost& host, int32_t algoId, const std::string& record) {
  return host.Identify(algoId, record, static_cast<int32_t>(record.size() + 16));
}

// The same question, asked of the module as a host asks it.
std::string CheckWithModule(CSetup& setup, int32_t algoId, const std::string& record, const SExplainReport& report) {
  CHost host;
  std::string error;
  std::string modulePath;
  if (!setup.LoadableModule(modulePath, error) || !host.Load(modulePath, error) || !host.Create(error)) {
    return setup.InUserTerms(error);
  }
  return Compare(Ask(host, algoId, record), report.found, report.answer);
}

// A session of the library's own code over the set-up's configuration.
// Only the module's trace of its check is shown: the in-process run is the
// same evaluation.
bool OpenSession(const CSetup& setup, CSession& session, std::string& error) {
  if (!session.Load(setup.Configuration(), error)) {
    error = "no algorithm configured: " + error;
    return false;
  }
  if (!session.Configured()) {
    error = session.NothingConfiguredText();
    return false;
  }
  return true;
}

}  // namespace

bool CExplanation::Run(CSetup& setup, int32_t algoId, const std::string& record, std::string& error) {
  report.module = setup.Module();
  report.configuration = setup.Configuration();
  report.algoId = algoId;
  session.reset(new CSession(false));
  if (!OpenSession(setup, *session, error)) return false;
  // The report of an ID that is not configured still says so (its JSON has
  // the outcome kind "not-configured").
  bqx::CAlgo* algo = session->Find(algoId);
  if (algo == nullptr) notConfigured = session->NotConfiguredText(algoId);
  report.className = CSession::ClassName(algoId);
  ExplainRecord(algo, record, report);
  report.checkProblem = CheckWithModule(setup, algoId, record, report);
  report.checked = true;
  return true;
}

bool ExplainAll(CSetup& setup, const std::string& record, std::vector<SExplainRow>& rows, std::string& error) {
  {
    CSession session(false);
    if (!OpenSession(setup, session, error)) return false;
    for (const int32_t id : session.Ids()) {
      SExplainReport report;
      report.algoId = id;
      ExplainRecord(session.Find(id), record, report);
      SExplainRow row;
      row.algoId = id;
      row.className = CSession::ClassName(id);
      row.kind = ExplainOutcomeKind(report);
      row.outcome = ExplainOutcomeLine(report);
      row.found = report.found;
      row.answer = report.answer;
      rows.push_back(row);
    }
  }
  CHost host;
  std::string modulePath;
  if (!setup.LoadableModule(modulePath, error) || !host.Load(modulePath, error) || !host.Create(error)) {
    error = setup.InUserTerms(error);
    return false;
  }
  for (SExplainRow& row : rows) row.checkProblem = Compare(Ask(host, row.algoId, record), row.found, row.answer);
  return true;
}

}  // namespace tool
