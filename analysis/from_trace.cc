/*
 * Turns a capture into batch cases by replaying each traced call and comparing the traces byte for
 * byte. FromTrace first narrows the capture to the wanted process, then rebuilds the text of each
 * configuration, and only then lets CDecider go through the calls, because the decider looks those
 * texts up by process and configuration index. CDecider gets its runners from an IRunnerFactory
 * and writes outcomes and counts into the shared SFromTraceResult. CSessionRunners supplies
 * runners backed by CSession, and FromTraceWithLibrary joins it to FromTrace.
 */
#include "analysis/from_trace.h"

#include <algorithm>
#include <map>
#include <utility>

#include "analysis/session.h"
#include "config/factory.h"
#include "core/decimal.h"

namespace tool {
namespace {

// The values of a parameter-name line ("  NAME: value  NAME: value"), in the
// order of elements; false when the line does not read as those names.
bool ReadNames(const std::string& line, const bqx::SAlgoMaker& maker, std::vector<std::string>& values) {
  // The next label must begin exactly at this offset, and a value runs up to the first later
  // occurrence of the following element's label. With elements A and B, "  A: 1  B: 2" gives "1"
  // and "2". When false is returned, values may hold a partial list.
  size_t at = 0;
  for (size_t i = 0; i < maker.parameterCount; ++i) {
    const std::string label = std::string("  ") + maker.parameterElements[i] + ": ";
    if (line.compare(at, label.size(), label) != 0) return false;
    at += label.size();
    size_t end = line.size();
    if (i + 1 < maker.parameterCount) {
      end = line.find(std::string("  ") + maker.parameterElements[i + 1] + ": ", at);
      if (end == std::string::npos) return false;
    }
    values.push_back(line.substr(at, end - at));
    at = end;
  }
  // With at least one element the last pass has already moved to the line's end, so this test
  // decides only for a maker without parameters, where just an empty line passes.
  return at == line.size();
}

// An element's text as the library reads it back: nothing is decoded, so the
// text goes in as it stands, unless it holds what would end it.
bool Writable(const std::string& text) { return text.find('<') == std::string::npos; }

void Element(std::string& out, const char* indent, const std::string& name, const std::string& text) {
  out += indent;
  out += "<" + name + ">" + text + "</" + name + ">\n";
}

// Whether the record can stand in a batch line.
bool FitsBatchLine(const std::string& record) {
  return record.find('\t') == std::string::npos && record.find('\n') == std::string::npos;
}

size_t CommonPrefix(const std::string& a, const std::string& b) {
  const size_t n = std::min(a.size(), b.size());
  size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

class CDecider {
 public:
  CDecider(SFromTraceResult& result, IRunnerFactory& factory, const std::function<void(uint64_t)>& decided)
      : result(result), factory(factory), onDecided(decided) {}

  void Decide(size_t processIndex) {
    const SCaptureProcess& process = result.capture.processes[processIndex];
    for (const SCaptureCall& call : process.calls) {
      SCallResult decided;
      decided.process = processIndex;
      decided.pid = process.pid;
      // The pointer goes into result.capture, so the capture's processes and calls must stay in
      // place once deciding has begun.
      decided.call = &call;
      if (call.configuration == kNoConfiguration) result.beganAfterCreate = true;
      DecideCall(processIndex, call, decided);
      Count(decided);
      result.calls.push_back(std::move(decided));
      if (onDecided) onDecided(result.calls.size());
    }
  }

 private:
  IRecordRunner* RunnerFor(size_t processIndex, size_t configuration) {
    const auto key = std::make_pair(processIndex, configuration);
    auto found = runners.find(key);
    if (found != runners.end()) return found->second.get();
    std::unique_ptr<IRecordRunner> runner;
    if (configuration == kNoConfiguration) {
      runner = factory.ForUsersConfiguration();
    } else {
      for (const SFromTraceResult::SConfiguration& rebuilt : result.configurations) {
        if (rebuilt.process == processIndex && rebuilt.index == configuration && !rebuilt.text.empty()) {
          runner = factory.ForConfiguration(rebuilt.text);
        }
      }
    }
    // The raw pointer is taken before the move. A null runner is stored too, so a configuration
    // without usable text is looked up only once.
    IRecordRunner* const kept = runner.get();
    runners.emplace(key, std::move(runner));
    return kept;
  }

  void DecideCall(size_t processIndex, const SCaptureCall& call, SCallResult& decided) {
    decided.record = call.Record(call.recordLines.size());
    decided.expected = "-";
    if (call.call.present) {
      decided.algoId = static_cast<int32_t>(call.call.algoId);
      decided.idFromCallLine = true;
    }
    if (call.trace.empty()) {
      // Only the input lines: no object under that ID, or arguments the
      // module refused before asking one.
      decided.outcome = ECallOutcome::kUnconfigured;
      return;
    }
    // A null runner leaves ids empty, so the loops below never call through it and the call ends
    // in Disagree.
    IRecordRunner* const runner = RunnerFor(processIndex, call.configuration);
    std::vector<int32_t> ids;
    if (runner != nullptr) ids = runner->Ids();
    if (call.call.present) {
      const bool configured = std::find(ids.begin(), ids.end(), decided.algoId) != ids.end();
      // With 3 and 7 configured, a call line naming 7 leaves only 7 to try, and one naming 5
      // leaves nothing.
      ids.assign(configured ? 1 : 0, decided.algoId);
    }
    // The record is its input line and as many of the lines after it as
    // let some ID trace it alike, the most first.
    std::vector<int32_t> fits;
    SRunResult fitting;
    // Fewer lines are tried only while nothing fits, so all IDs in fits matched the same record.
    // If no ID fits three lines but one fits two, the two-line record is kept and a single line is
    // not tried.
    for (size_t lines = call.recordLines.size(); lines > 0 && fits.empty(); --lines) {
      const std::string record = call.Record(lines);
      for (int32_t id : ids) {
        SRunResult run = runner->Run(id, record);
        if (run.trace != call.trace) continue;
        if (fits.empty()) {
          fitting = std::move(run);
          decided.record = record;
        }
        fits.push_back(id);
      }
    }
    if (fits.empty()) {
      Disagree(runner, ids, call, decided);
      return;
    }
    decided.algoId = fits[0];
    decided.alsoFit.assign(fits.begin() + 1, fits.end());
    decided.expected = fitting.found ? fitting.answer : "-";
    decided.bufferTooSmall = call.call.present && call.call.result == 0 && fitting.found;
    // Tested before the number of fits, so a record with a tab or line feed is not representable
    // even when several IDs fit; algoId and alsoFit are filled all the same.
    if (!FitsBatchLine(decided.record)) {
      decided.outcome = ECallOutcome::kNotRepresentable;
    } else {
      decided.outcome = fits.size() == 1 ? ECallOutcome::kCase : ECallOutcome::kAmbiguous;
    }
  }

  // No ID traces the record as the field did: what comes nearest.
  void Disagree(IRecordRunner* runner, const std::vector<int32_t>& ids, const SCaptureCall& call,
                SCallResult& decided) {
    decided.outcome = ECallOutcome::kDisagreement;
    decided.fieldTrace = call.trace;
    size_t best = 0;
    for (int32_t id : ids) {
      SRunResult run = runner->Run(id, decided.record);
      const size_t shared = CommonPrefix(run.trace, call.trace);
      // The first run is taken whatever it shares, since buildTrace is still empty. After a
      // non-empty trace only a strictly longer common prefix replaces it, so on a tie the earlier
      // ID stays. Without any ID, nearestId remains 0 and buildTrace empty.
      if (decided.buildTrace.empty() || shared > best) {
        best = shared;
        decided.nearestId = id;
        decided.buildTrace = std::move(run.trace);
      }
    }
    // A record cut at a zero byte fails to parse here (or parses to less)
    // where the field's whole record was read.
    static const char kParseFailed[] = "CAlgo::BuildEcuDatas NOK \n";
    decided.mayBeCutAtZero =
        !decided.buildTrace.empty() && decided.buildTrace == kParseFailed && call.trace != kParseFailed;
  }

  // Keeps two sums: cases equals unique plus ambiguous, and cases, disagreements, unconfigured and
  // notRepresentable together equal the number of calls. A new outcome needs its own branch here
  // to keep the second.
  void Count(const SCallResult& decided) {
    switch (decided.outcome) {
      case ECallOutcome::kCase:
        ++result.cases;
        ++result.unique;
        break;
      case ECallOutcome::kAmbiguous:
        ++result.cases;
        ++result.ambiguous;
        break;
      case ECallOutcome::kDisagreement:
        ++result.disagreements;
        break;
      case ECallOutcome::kUnconfigured:
        ++result.unconfigured;
        break;
      case ECallOutcome::kNotRepresentable:
        ++result.notRepresentable;
        break;
    }
  }

  SFromTraceResult& result;
  IRunnerFactory& factory;
  const std::function<void(uint64_t)>& onDecided;
  std::map<std::pair<size_t, size_t>, std::unique_ptr<IRecordRunner>> runners;
};

// A session of the library's own code under one configuration.
class CSessionRunner : public IRecordRunner {
 public:
  explicit CSessionRunner(bool showTrace) : session(showTrace) {}
  CSession& Session() { return session; }
  std::vector<int32_t> Ids() const override { return session.Ids(); }
  SRunResult Run(int32_t algoId, const std::string& record) override {
    SRunResult run;
    run.found = session.RunTraced(algoId, record, run.trace, run.answer);
    return run;
  }

 private:
  CSession session;
};

// Builds a new session for each request. When the user's file fails to load, the runner is null
// and the reason stays in error until FromTraceWithLibrary reads it at the end.
class CSessionRunners : public IRunnerFactory {
 public:
  CSessionRunners(const std::string& usersConfiguration, bool showTrace)
      : usersConfiguration(usersConfiguration), showTrace(showTrace) {}
  std::unique_ptr<IRecordRunner> ForConfiguration(const std::string& text) override {
    auto runner = std::make_unique<CSessionRunner>(showTrace);
    runner->Session().LoadText(text, "the configuration rebuilt from the trace", nullptr);
    return runner;
  }
  std::unique_ptr<IRecordRunner> ForUsersConfiguration() override {
    if (usersConfiguration.empty()) return nullptr;
    auto runner = std::make_unique<CSessionRunner>(showTrace);
    if (!runner->Session().Load(usersConfiguration, error)) return nullptr;
    return runner;
  }
  std::string error;

 private:
  std::string usersConfiguration;
  bool showTrace;
};

}  // namespace

// Writes everything or nothing: the first entry that cannot be written ends the work with an empty
// text, which RunnerFor takes as no configuration. A list without entries still gives the
// surrounding elements, so it is not mistaken for a failure.
std::string RebuildConfiguration(const std::vector<SCaptureEntry>& entries, std::string& unrepresentable) {
  std::string out = "<BRUNDELQUAXITE>\n  <SHORT_NAME>rebuilt from a trace</SHORT_NAME>\n  <ALGORITHMS>\n";
  for (size_t i = 0; i < entries.size(); ++i) {
    const SCaptureEntry& entry = entries[i];
    const std::string place = "entry " + std::to_string(i + 1) + " (line " + std::to_string(entry.line) + ")";
    std::vector<std::string> texts{entry.id, entry.shortName, entry.description};
    std::vector<std::string> names;
    const bqx::SAlgoMaker* maker = bqx::FindAlgoMaker(bqx::ParseDecimal(entry.id));
    if (entry.hasNames) {
      if (maker == nullptr || !ReadNames(entry.names, *maker, names)) {
        unrepresentable = place + ": its parameter-name line does not read as its ID's names";
        return "";
      }
    }
    texts.insert(texts.end(), names.begin(), names.end());
    for (const std::string& text : texts) {
      if (!Writable(text)) {
        unrepresentable = place + ": a text holds '<', which no configuration file can hold as text";
        return "";
      }
    }
    out += "    <ALGORITHM>\n";
    Element(out, "      ", "ID", entry.id);
    if (entry.hasShortName) Element(out, "      ", "SHORT_NAME", entry.shortName);
    if (entry.hasDescription && !entry.description.empty()) Element(out, "      ", "DESCRIPTION", entry.description);
    // names is filled only after maker was found to be non-null, so maker is not dereferenced for
    // an unknown ID. Such an entry passes when it has no parameter-name line.
    for (size_t n = 0; n < names.size(); ++n) Element(out, "      ", maker->parameterElements[n], names[n]);
    out += "    </ALGORITHM>\n";
  }
  out += "  </ALGORITHMS>\n</BRUNDELQUAXITE>\n";
  return out;
}

SFromTraceResult FromTrace(const std::string& captureText, int64_t pid, IRunnerFactory& runners,
                           const std::function<void(uint64_t)>& decided) {
  SFromTraceResult result;
  result.capture = ReadCapture(captureText);
  if (pid >= 0) {
    std::vector<SCaptureProcess> kept;
    for (SCaptureProcess& process : result.capture.processes) {
      // Every PID is noted first, and the list is dropped again once a process is kept. With 10
      // and 20 in the capture, asking for 30 leaves both listed, and asking for 20 leaves the list
      // empty.
      result.pidsLeftOut.push_back(process.pid);
      if (process.pid == pid) kept.push_back(std::move(process));
    }
    if (!kept.empty()) result.pidsLeftOut.clear();
    result.capture.processes = std::move(kept);
  }
  for (size_t p = 0; p < result.capture.processes.size(); ++p) {
    const SCaptureProcess& process = result.capture.processes[p];
    for (size_t c = 0; c < process.configurations.size(); ++c) {
      SFromTraceResult::SConfiguration rebuilt;
      rebuilt.process = p;
      rebuilt.index = c;
      rebuilt.text = RebuildConfiguration(process.configurations[c], rebuilt.unrepresentable);
      result.configurations.push_back(std::move(rebuilt));
    }
  }
  CDecider decider(result, runners, decided);
  for (size_t p = 0; p < result.capture.processes.size(); ++p) decider.Decide(p);
  return result;
}

// The user's file is loaded only when a call with a non-empty trace has no configuration of its
// own, so its path is not tried when no call needs it. result is filled even when false is
// returned.
bool FromTraceWithLibrary(const std::string& captureText, int64_t pid, const std::string& usersConfiguration,
                          bool showTrace, SFromTraceResult& result, std::string& error,
                          const std::function<void(uint64_t)>& decided) {
  CSessionRunners runners(usersConfiguration, showTrace);
  result = FromTrace(captureText, pid, runners, decided);
  error = runners.error;
  return error.empty();
}

}  // namespace tool
