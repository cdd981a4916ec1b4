// ecu-identify from-trace: a capture of the library's trace from the field
// (the file BQX_TRACE named, the tool's --trace output, a debug-output
// viewer's log) becomes a batch, one case a lookup, with the configuration its
// Create lines show rebuilt beside it (analysis/from_trace.h).

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/from_trace.h"
#include "analysis/module_loader.h"
#include "analysis/setup.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "analysis/explain_report.h"
#include "analysis/json_writer.h"
#include "tools/options.h"

namespace tool {
namespace {

std::string FromTraceUsage() {
  const std::string name = kToolName;
  return "usage: " + name +
         " from-trace [OPTIONS] [--config-out FILE] [-o FILE] [--json] [--pid N] TRACE|-\n"
         "\n"
         "Turns a capture of the library's trace (the file BQX_TRACE names, this\n"
         "tool's --trace output, or a debug-output viewer's saved log or copy) into\n"
         "a batch: one case a lookup, ALGO_ID<TAB>RECORD<TAB>EXPECTED with what the\n"
         "field module answered. The trace does not say the algorithm ID: it is the\n"
         "configured ID under which this build traces the record exactly as the\n"
         "field module did (with BQX_TRACE_CALLS=1 in the host's environment each\n"
         "lookup's trace names it). The configuration comes from the capture's\n"
         "Create lines; a capture that began after Create runs against the file of\n"
         "--config, else the configuration beside the module. The summary and what\n"
         "could not be recovered go to standard error.\n"
         "\n"
         "Options:\n"
         "  --config-out FILE   write the configuration rebuilt from the Create lines\n"
         "  -o FILE             write the batch to FILE (else standard output); a\n"
         "                      record that no batch line can hold goes beside it\n"
         "  --json              write the summary, every case and finding as JSON on\n"
         "                      standard output (the batch only with -o)\n"
         "  --pid N             only the lookups of the viewer's process N\n"
         "\n" +
         GlobalOptionsText() +
         "\n"
         "Exit status: 0 every lookup became a case, 1 a lookup could not be\n"
         "recovered (a disagreement, an ID not configured, a record no batch line\n"
         "can hold, a host buffer that was too small) or the capture holds no\n"
         "lookup, 2 usage or loading error, a file that cannot be read, or a failed\n"
         "write.\n";
}

const char* OutcomeKey(ECallOutcome outcome) {
  switch (outcome) {
    case ECallOutcome::kCase:
      return "case";
    case ECallOutcome::kAmbiguous:
      return "ambiguous";
    case ECallOutcome::kDisagreement:
      return "disagreement";
    case ECallOutcome::kUnconfigured:
      return "unconfigured";
    case ECallOutcome::kNotRepresentable:
      return "not-representable";
  }
  return "";
}

bool Written(ECallOutcome outcome) { return outcome == ECallOutcome::kCase || outcome == ECallOutcome::kAmbiguous; }

std::string IdList(const std::vector<int32_t>& ids) {
  std::string text;
  for (int32_t id : ids) text += (text.empty() ? "" : ", ") + std::to_string(id);
  return text;
}

// The first line where two traces differ, from 1, and each side's text of it.
size_t FirstDifference(const std::string& a, const std::string& b, std::string& lineA, std::string& lineB) {
  size_t line = 1, start = 0, i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) {
    if (a[i] == '\n') {
      ++line;
      start = i + 1;
    }
    ++i;
  }
  auto rest = [start](const std::string& text) {
    const size_t end = text.find('\n', start);
    return start < text.size() ? text.substr(start, end == std::string::npos ? std::string::npos : end - start)
                               : std::string("(the end)");
  };
  lineA = rest(a);
  lineB = rest(b);
  return line;
}

// What the command found beside the decisions: where the records that no
// batch line can hold were written.
struct SWritten {
  std::vector<std::string> recordFiles;  // per call, empty when none
  std::string configuration;             // --config-out, when written
};

// A finding of a call in words, empty when there is none; texts of the
// record and paths in it are escaped as every message of the tool escapes
// them.
std::string Finding(const SCallResult& call, const std::string& recordFile) {
  std::string text;
  switch (call.outcome) {
    case ECallOutcome::kCase:
      break;
    case ECallOutcome::kAmbiguous:
      text = "IDs " + IdList(std::vector<int32_t>{call.algoId}) + ", " + IdList(call.alsoFit) +
             " trace the record alike: written under ID " + std::to_string(call.algoId);
      break;
    case ECallOutcome::kDisagreement: {
      if (call.buildTrace.empty()) {
        text = "no configured ID to run the record under: not written";
        break;
      }
      std::string field, build;
      const size_t line = FirstDifference(call.fieldTrace, call.buildTrace, field, build);
      text = "no configured ID traces the record as the field module did: not written; nearest ID " +
             std::to_string(call.nearestId) + ", trace line " + std::to_string(line) + ": field " + Quote(field) +
             ", this build " + Quote(build);
      if (call.mayBeCutAtZero) text += "; the host's record may have held a zero byte, before which the trace stops";
      break;
    }
    case ECallOutcome::kUnconfigured:
      text = call.idFromCallLine
                 ? "only the input lines: the host asked for ID " + std::to_string(call.algoId) +
                       ", which was not configured (or the module refused its arguments): not written"
                 : "only the input lines (an ID that was not configured, or arguments the module refused): not written";
      break;
    case ECallOutcome::kNotRepresentable:
      text = std::string("the record holds a ") + (call.record.find('\t') != std::string::npos ? "tab" : "line feed") +
             ", which no batch line can hold";
      text += recordFile.empty()
                  ? ": not written"
                  : ": written to " + Escape(recordFile) + " (" + kToolName + " " + std::to_string(call.algoId) +
                        " --record-file " + ShellWord(recordFile, EShellQuoting::kOneLine) + ")";
      break;
  }
  if (call.bufferTooSmall) {
    if (!text.empty()) text += "; ";
    text += "the host's buffer of " + std::to_string(call.call->call.outLen) + " bytes was too small for the " +
            std::to_string(call.call->call.answerLen) + " of the answer: the host got false";
  }
  return text;
}

bool HasFinding(const SCallResult& call) { return !Written(call.outcome) || call.bufferTooSmall; }

std::string BatchText(const std::string& capture, const SFromTraceResult& r) {
  std::string out = "# " + std::string(kToolName) + " from-trace " + Escape(capture) + ": " + std::to_string(r.cases) +
                    " cases of " + std::to_string(r.calls.size()) + " lookups\n";
  int64_t pid = -1;
  for (const SCallResult& call : r.calls) {
    if (!Written(call.outcome)) continue;
    if (call.pid >= 0 && call.pid != pid) out += "# process " + std::to_string(call.pid) + "\n";
    pid = call.pid;
    out += std::to_string(call.algoId) + "\t" + call.record + "\t" + call.expected + "\n";
    if (call.outcome == ECallOutcome::kAmbiguous) {
      out += "# trace line " + std::to_string(call.call->line) + ": traced alike under ID" +
             (call.alsoFit.size() > 1 ? "s " : " ") + IdList(call.alsoFit) + " too\n";
    }
  }
  return out;
}

size_t BufferTooSmallCount(const SFromTraceResult& r) {
  size_t n = 0;
  for (const SCallResult& call : r.calls) n += call.bufferTooSmall ? 1 : 0;
  return n;
}

std::string SummaryText(const std::string& capture, const SFromTraceResult& r, const SWritten& written,
                        const std::string& usersConfiguration, const std::string& pidText) {
  std::string out;
  for (size_t i = 0; i < r.calls.size(); ++i) {
    const std::string finding = Finding(r.calls[i], written.recordFiles[i]);
    if (finding.empty()) continue;
    out += "line " + std::to_string(r.calls[i].call->line) + ": " + finding + "\n";
  }
  for (const SFromTraceResult::SConfiguration& c : r.configurations) {
    if (!c.unrepresentable.empty()) out += "configuration not rebuilt: " + Escape(c.unrepresentable) + "\n";
  }
  if (!r.pidsLeftOut.empty()) {
    std::string pids;
    for (int64_t pid : r.pidsLeftOut) {
      pids += (pids.empty() ? "" : ", ") + (pid >= 0 ? std::to_string(pid) : std::string("lines without a PID"));
    }
    out += "no lookups of process " + pidText + " in the capture: it holds " + pids + "\n";
  }
  if (r.beganAfterCreate) {
    out += "the capture began after Create: its first lookups ran against " +
           (usersConfiguration.empty() ? std::string("no configuration") : Escape(usersConfiguration)) + "\n";
  }
  if (!written.configuration.empty()) out += "configuration rebuilt into " + Escape(written.configuration) + "\n";
  out += "capture " + Escape(capture) + ": " + std::to_string(r.calls.size()) + " lookups in " +
         std::to_string(r.capture.processes.size()) + " process" + (r.capture.processes.size() == 1 ? "" : "es") +
         ", " + std::to_string(r.cases) + " cases written (" + std::to_string(r.unique) + " of one ID, " +
         std::to_string(r.ambiguous) + " ambiguous), " + std::to_string(r.disagreements) + " disagreements, " +
         std::to_string(r.unconfigured) + " unconfigured, " + std::to_string(r.notRepresentable) +
         " not representable, " + std::to_string(BufferTooSmallCount(r)) + " buffers too small\n";
  return out;
}

std::string Json(const std::string& capture, const SFromTraceResult& r, const SWritten& written,
                 const std::string& usersConfiguration) {
  CJsonWriter w;
  w.BeginObject(CJsonWriter::kLines);
  w.Key("capture").Path(capture);
  w.Key("form").String(r.capture.form == ECaptureForm::kViewer ? "viewer" : "plain");
  w.Key("lines").Number(static_cast<int64_t>(r.capture.lines));
  w.Key("joinedPieces").Number(static_cast<int64_t>(r.capture.joinedCuts));
  w.Key("processes").BeginArray();
  for (const SCaptureProcess& process : r.capture.processes) {
    if (process.pid >= 0) {
      w.Number(process.pid);
    } else {
      w.Null();
    }
  }
  w.EndArray();
  w.Key("configurations").BeginArray(CJsonWriter::kLines);
  for (const SFromTraceResult::SConfiguration& c : r.configurations) {
    const auto& entries = r.capture.processes[c.process].configurations[c.index];
    w.BeginObject().Key("line").Number(static_cast<int64_t>(entries.empty() ? 0 : entries[0].line));
    w.Key("entries").Number(static_cast<int64_t>(entries.size()));
    w.Key("unrepresentable").StringOrNull(!c.unrepresentable.empty(), c.unrepresentable).EndObject();
  }
  w.EndArray();
  w.Key("configurationOut").StringOrNull(!written.configuration.empty(), written.configuration);
  w.Key("beganAfterCreate").Bool(r.beganAfterCreate);
  w.Key("usersConfiguration").StringOrNull(r.beganAfterCreate && !usersConfiguration.empty(), usersConfiguration);
  w.Key("calls").BeginArray(CJsonWriter::kLines);
  for (size_t i = 0; i < r.calls.size(); ++i) {
    const SCallResult& call = r.calls[i];
    const bool hasId = call.outcome != ECallOutcome::kDisagreement &&
                       (call.outcome != ECallOutcome::kUnconfigured || call.idFromCallLine);
    w.BeginObject().Key("line").Number(static_cast<int64_t>(call.call->line));
    w.Key("pid");
    if (call.pid >= 0) {
      w.Number(call.pid);
    } else {
      w.Null();
    }
    w.Key("outcome").String(OutcomeKey(call.outcome));
    w.Key("algoId");
    if (hasId) {
      w.Number(call.algoId);
    } else {
      w.Null();
    }
    w.Key("alsoFit").BeginArray();
    for (int32_t id : call.alsoFit) w.Number(id);
    w.EndArray();
    w.Key("idFromCallLine").Bool(call.idFromCallLine);
    w.Key("record").String(call.record);
    w.Key("expected")
        .StringOrNull(Written(call.outcome) || call.outcome == ECallOutcome::kNotRepresentable, call.expected);
    w.Key("bufferTooSmall").Bool(call.bufferTooSmall);
    w.Key("recordFile").StringOrNull(!written.recordFiles[i].empty(), written.recordFiles[i]);
    const bool disagrees = call.outcome == ECallOutcome::kDisagreement;
    w.Key("nearestId");
    if (disagrees && !call.buildTrace.empty()) {
      w.Number(call.nearestId);
    } else {
      w.Null();
    }
    w.Key("fieldTrace").StringOrNull(disagrees, call.fieldTrace);
    w.Key("buildTrace").StringOrNull(disagrees, call.buildTrace);
    w.Key("mayBeCutAtZero").Bool(call.mayBeCutAtZero);
    const std::string finding = Finding(call, written.recordFiles[i]);
    w.Key("finding").StringOrNull(!finding.empty(), finding).EndObject();
  }
  w.EndArray();
  w.Key("counts").BeginObject();
  w.Key("lookups").Number(static_cast<int64_t>(r.calls.size()));
  w.Key("cases").Number(static_cast<int64_t>(r.cases)).Key("unique").Number(static_cast<int64_t>(r.unique));
  w.Key("ambiguous").Number(static_cast<int64_t>(r.ambiguous));
  w.Key("disagreements").Number(static_cast<int64_t>(r.disagreements));
  w.Key("unconfigured").Number(static_cast<int64_t>(r.unconfigured));
  w.Key("notRepresentable").Number(static_cast<int64_t>(r.notRepresentable));
  w.Key("bufferTooSmall").Number(static_cast<int64_t>(BufferTooSmallCount(r)));
  w.EndObject().EndObject();
  return w.Text();
}

// The rebuilt configuration to write: the last Create's of the first
// process that has one.
const SFromTraceResult::SConfiguration* LastConfiguration(const SFromTraceResult& r) {
  const SFromTraceResult::SConfiguration* last = nullptr;
  for (const SFromTraceResult::SConfiguration& c : r.configurations) {
    if (last != nullptr && c.process != last->process) break;
    last = &c;
  }
  return last;
}

int RunFromTrace(const SGlobals& globals, const std::vector<std::string>& args) {
  std::string configOut, output, pidText;
  bool json = false;
  std::vector<std::string> positional;
  const SOption options[] = {
      {"--config-out", nullptr, &configOut},
      {"-o", nullptr, &output},
      {"--json", &json, nullptr},
      {"--pid", nullptr, &pidText},
  };
  std::string error;
  if (!ParseOptions(args, options, positional, error)) return UsageError(error, "from-trace");
  if (positional.size() != 1) return UsageError("from-trace takes one TRACE file or -", "from-trace");
  int32_t pid = -1;
  if (!pidText.empty() && (ParseInt32(pidText, pid) != ENumber::kOk || pid < 0)) {
    return UsageError("--pid takes a process ID, not '" + Escape(pidText) + "'", "from-trace");
  }
  const std::string& capture = positional[0];
  if (!CheckInputFile(capture, "trace file", kLongestLine, error)) return Fail(error);
  // The capture and the batch are bytes: no line end is changed on the way.
  UseBinaryStandardStreams();
  std::string text;
  if (!ReadAll(capture, text, error)) return Fail("cannot read trace file " + Escape(capture) + ": " + error);

  // The configuration for lookups that came before any Create line.
  std::string usersConfiguration = globals.config;
  if (usersConfiguration.empty()) {
    CSetup setup;
    if (setup.Resolve(globals, error)) usersConfiguration = setup.Configuration();
    error.clear();
  }

  SFromTraceResult result;
  {
    CProgress progress("lookups");
    if (!FromTraceWithLibrary(text, pid, usersConfiguration, globals.trace, result, error,
                              [&progress](uint64_t done) { progress.Step(done); })) {
      return Fail(error);
    }
  }

  SWritten written;
  written.recordFiles.assign(result.calls.size(), std::string());
  if (!output.empty() && output != "-") {
    for (size_t i = 0; i < result.calls.size(); ++i) {
      if (result.calls[i].outcome != ECallOutcome::kNotRepresentable) continue;
      const std::string file = output + ".line-" + std::to_string(result.calls[i].call->line) + ".record";
      if (!WriteFile(file, result.calls[i].record, error)) return Fail(error);
      written.recordFiles[i] = file;
    }
  }
  if (!configOut.empty()) {
    const SFromTraceResult::SConfiguration* last = LastConfiguration(result);
    if (last != nullptr && !last->text.empty()) {
      if (!WriteFile(configOut, last->text, error)) return Fail(error);
      written.configuration = configOut;
    }
  }

  const std::string batch = BatchText(capture, result);
  if (!output.empty() && output != "-") {
    if (!WriteFile(output, batch, error)) return Fail(error);
  } else if (!json) {
    WriteOut(batch);
  }
  if (json) {
    WriteOut(Json(capture, result, written, usersConfiguration));
  } else {
    WriteErrors(SummaryText(capture, result, written, usersConfiguration, pidText));
  }
  std::string reason;
  if (!OutputWritten(reason)) return Fail("write error: " + reason);

  bool findings = result.calls.empty();
  for (const SCallResult& call : result.calls) findings = findings || HasFinding(call);
  return findings ? kExitNo : kExitOk;
}

}  // namespace

const SCommand kFromTraceCommand = {"from-trace",
                                    "a field capture of the library's trace turned into a batch",
                                    FromTraceUsage,
                                    "0 every lookup became a case, 1 a lookup could not be\n"
                                    "                recovered or the capture holds none\n",
                                    RunFromTrace,
                                    false};

}  // namespace tool
