// The batch report's adapter to the library: a side set up as diff sets one
// up (its module copied with its configuration into a private folder, loaded
// from there), the configuration also walked in this process, and each case
// decided by the library's own evaluation with its decision record, then
// asked of the module as a host asks it.

#include "tools/report_side.h"

#include <algorithm>
#include <filesystem>
#include <random>
#include <sstream>
#include <system_error>

#include "config/configuration.h"
#include "config/factory.h"
#include "core/decision.h"
#include "interface/router.h"
#include "tools/cli.h"
#include "tools/explain_report.h"
#include "tools/host.h"
#include "tools/module_loader.h"

namespace tool {

namespace fs = std::filesystem;

namespace {

// Why nothing qualified: a word for each reason, and its heading, the part of
// explain's outcome line that holds nothing of the record.
struct SReasonName {
  EReason reason;
  const char* key;
  const char* title;
};
const SReasonName kReasonNames[] = {
    {EReason::kNoIsoCodeParam, "no-iso-code-parameter", "the ECU delivered no identification parameter named the ISO code's name"},
    {EReason::kNoIsoCodeCarrier, "no-iso-code-carrier", "no candidate expects the ECU's ISO code"},
    {EReason::kNoIdentParams, "no-identification-parameters",
     "the record has no identification parameters, so there is no level to try"},
    {EReason::kNoLevel, "no-level", "no candidate agrees completely at any level"},
    {EReason::kIdentCountNotOneOrTwo, "not-one-or-two-parameters",
     "the rule answers only with 1 or 2 identification parameters"},
    {EReason::kNoGroup, "no-group", "no candidate falls into any group"},
    {EReason::kNoneAgrees, "none-agrees", "no candidate agrees completely, and none expects nothing"},
};

// A folder of its own under the system's temporary folder, removed with
// everything in it when the object goes.
class CPrivateFolder {
 public:
  ~CPrivateFolder() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }

  bool Make(std::string& error) {
    std::error_code code;
    const fs::path base = fs::temp_directory_path(code);
    if (code) {
      error = "no temporary folder: " + code.message();
      return false;
    }
    std::random_device seed;
    std::mt19937_64 random((static_cast<uint64_t>(seed()) << 32) ^ seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
      const fs::path candidate = base / ("ecu-identify-report-" + std::to_string(random() % 1000000000000ull));
      if (fs::create_directory(candidate, code)) {
        fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace, code);
        path = candidate;
        return true;
      }
      if (code) break;
    }
    error = "cannot make a temporary folder in " + base.u8string() + (code ? ": " + code.message() : "");
    return false;
  }

  const fs::path& Path() const { return path; }

 private:
  fs::path path;
};

bool CopyInto(const fs::path& from, const fs::path& to, std::string& error) {
  std::error_code code;
  if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, code)) {
    error = "cannot copy " + from.u8string() + ": " + code.message();
    return false;
  }
  return true;
}

// An argument as a POSIX shell reads it back: as it is when it holds only
// characters no shell treats specially, in single quotes when it holds only
// printable ASCII, else as $'...' with every other byte as \xNN.
std::string ShellWord(const std::string& word) {
  const std::string plain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-+=./:,@%";
  if (!word.empty() && word.find_first_not_of(plain) == std::string::npos) return word;
  bool printable = true;
  for (unsigned char c : word) printable = printable && c >= 0x20 && c < 0x7F;
  std::string quoted;
  if (printable) {
    quoted = "'";
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
  }
  const char digits[] = "0123456789abcdef";
  quoted = "$'";
  for (unsigned char c : word) {
    if (c == '\'' || c == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      quoted += static_cast<char>(c);
    } else {
      quoted += "\\x";
      quoted += digits[c >> 4];
      quoted += digits[c & 0xF];
    }
  }
  return quoted + "'";
}

}  // namespace

struct CReportSide::SState {
  SSideSpec spec;
  std::string module;         // as the user knows it
  std::string configuration;  // as the user knows it
  // The folder goes after the host, which unloads the copy in it.
  CPrivateFolder folder;
  CHost host;
  CRouter router;
  SExplainReport report;
  std::string record;  // of the last case
};

CReportSide::CReportSide() : state(new SState) {}
CReportSide::~CReportSide() = default;

const std::string& CReportSide::Module() const { return state->module; }
const std::string& CReportSide::Configuration() const { return state->configuration; }

std::string CReportSide::ClassName(int32_t algoId) const {
  if (state->router.FindAlgo(algoId) == nullptr) return "";
  const SAlgoMaker* maker = bqx::FindAlgoMaker(algoId);
  return maker != nullptr ? maker->className : "";
}

bool CReportSide::SetUp(const SSideSpec& spec, std::string& error) {
  SState& s = *state;
  s.spec = spec;
  std::string module = spec.kind == SSideSpec::kLibrary ? spec.given : "";
  if (module.empty() && !FindDefaultModule(module, error)) return false;
  const fs::path configuration =
      fs::u8path(spec.kind == SSideSpec::kConfig ? spec.given : ConfigurationBesideModule(module));
  std::error_code code;
  if (!fs::is_regular_file(fs::u8path(module), code)) {
    error = "no module at " + module;
    return false;
  }
  if (spec.kind == SSideSpec::kConfig && !fs::is_regular_file(configuration, code)) {
    error = "no configuration file at " + spec.given;
    return false;
  }
  s.module = AbsoluteModulePath(module);
  s.configuration = configuration.u8string();
  if (!s.folder.Make(error)) return false;
  const fs::path copy = s.folder.Path() / ModuleFileName();
  if (!CopyInto(fs::u8path(module), copy, error)) return false;
  // A module build without a configuration beside it runs without one, as
  // it would where it lies.
  const fs::path besideCopy = fs::u8path(ConfigurationBesideModule(copy.u8string()));
  if (fs::exists(configuration, code) && !CopyInto(configuration, besideCopy, error)) return false;
  if (!s.host.Load(copy.u8string(), error) || !s.host.Create(error)) return false;
  // The walk in this process reads the very copy the module reads.
  bqx::LoadConfigurationFile(besideCopy.u8string(), s.router);
  return true;
}

void CReportSide::Decide(int32_t algoId, const std::string& record, SSideOutcome& outcome) {
  SState& s = *state;
  s.record = record;
  s.report = SExplainReport();
  s.report.algoId = algoId;
  ExplainRecord(s.router.FindAlgo(algoId), record, s.report);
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
      case EOutcome::kChosen: outcome.kind = EReportKind::kChosen; break;
      case EOutcome::kAmbiguous: outcome.kind = EReportKind::kAmbiguous; break;
      case EOutcome::kNothingQualified: outcome.kind = EReportKind::kNothingQualified; break;
      case EOutcome::kParseFailed: outcome.kind = EReportKind::kParseFailed; break;
      case EOutcome::kNeverAnswers: outcome.kind = EReportKind::kNeverAnswers; break;
    }
  }
  if (s.report.algo != nullptr) {
    const std::vector<SEcuVariant>& variants = s.report.algo->GetEcuVariants().variants;
    const size_t seen = std::min(d.candidates.size(), variants.size());
    if (outcome.offered.size() < seen) outcome.offered.resize(seen);
    for (size_t i = 0; i < seen; ++i) {
      std::string& text = outcome.offered[i];
      text = std::to_string(variants[i].id);
      text += '|';
      text += s.report.algo->Text(variants[i].name);
    }
    outcome.offeredCount = seen;
  }
  outcome.found = s.report.found;
  outcome.answer = s.report.answer;
  if (outcome.kind == EReportKind::kNothingQualified) {
    outcome.reasonKey = "other";
    outcome.reasonTitle = "nothing qualified";
    for (const SReasonName& name : kReasonNames) {
      if (name.reason == d.reason) {
        outcome.reasonKey = name.key;
        outcome.reasonTitle = name.title;
      }
    }
  }
  const SAnswer asked = s.host.Identify(algoId, record, static_cast<int32_t>(record.size() + 16));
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
        ids += (ids.empty() ? "" : ", ") + std::to_string(r.algo->GetEcuVariants().variants[place].id);
      }
      words.ties += (words.ties.empty() ? "" : "; ") + ids;
    }
  }
  return words;
}

std::string CReportSide::ExplainCommand(int32_t algoId, const std::string& record) const {
  std::string command = std::string(kToolName) + " explain";
  if (state->spec.kind == SSideSpec::kLibrary) command += " --library " + ShellWord(state->spec.given);
  // A side given by its configuration names it to explain the same way,
  // with the tool's global --config.
  if (state->spec.kind == SSideSpec::kConfig) command += " --config " + ShellWord(state->spec.given);
  return command + " " + std::to_string(algoId) + " " + ShellWord(record);
}

}  // namespace tool
