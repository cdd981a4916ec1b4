#ifndef BQX_ANALYSIS_FROM_TRACE_H
#define BQX_ANALYSIS_FROM_TRACE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/trace_capture.h"

// A field capture turned into regression cases: the configuration its
// Create lines show, rebuilt as a file, and each lookup as a batch case whose
// algorithm ID is the one under which this build traces the record exactly as
// the field module did.
namespace tool {

// What this build does with one record under one configured ID: the trace
// after the input line, and the answer.
struct SRunResult {
  std::string trace;
  bool found = false;
  std::string answer;  // "ID|name" when found
};

// The library under one configuration, as from-trace asks it.
class IRecordRunner {
 public:
  virtual ~IRecordRunner() = default;
  // Every configured ID once, in the configuration's order.
  virtual std::vector<int32_t> Ids() const = 0;
  virtual SRunResult Run(int32_t algoId, const std::string& record) = 0;
};

// A configuration rebuilt from Create lines, as the text of a configuration
// file; empty when the entries cannot be written back as they were read
// (unrepresentable says why).
std::string RebuildConfiguration(const std::vector<SCaptureEntry>& entries, std::string& unrepresentable);

// What became of one lookup.
enum class ECallOutcome {
  kCase,             // one ID traces it as the field did: a case
  kAmbiguous,        // several do: a case under the first, the others named
  kDisagreement,     // none does
  kUnconfigured,     // only the input lines: an ID that was not configured (or a call the module refused)
  kNotRepresentable  // its record cannot stand in a batch line (a tab or line feed)
};

struct SCallResult {
  size_t process = 0;  // index into the capture's processes
  int64_t pid = -1;
  const SCaptureCall* call = nullptr;
  ECallOutcome outcome = ECallOutcome::kCase;
  std::string record;            // the record as it is run (its lines that the trace shows are its own)
  int32_t algoId = 0;            // the case's ID (kCase, kAmbiguous, and kNotRepresentable when known)
  std::vector<int32_t> alsoFit;  // kAmbiguous: the other IDs that trace it alike
  bool idFromCallLine = false;   // the call line named the ID
  std::string expected;          // the field's answer, "ID|name" or "-"
  // The host's buffer was too small: the call line says false while the
  // trace says a variant was found.
  bool bufferTooSmall = false;
  // kDisagreement: what the field traced and what this build traces under
  // the ID that comes closest (the call line's when it names one).
  int32_t nearestId = 0;
  std::string fieldTrace;
  std::string buildTrace;
  // The trace shows more of the record than it holds: the host's record had
  // a zero byte, and the trace shows only the bytes before it.
  bool mayBeCutAtZero = false;
};

struct SFromTraceResult {
  SCapture capture;
  // Per process, per configuration: the rebuilt file's text (empty when not
  // representable) and why not.
  struct SConfiguration {
    size_t process = 0;
    size_t index = 0;
    std::string text;
    std::string unrepresentable;
  };
  std::vector<SConfiguration> configurations;
  bool beganAfterCreate = false;  // some lookup came before any Create line
  // The process asked for is not in the capture: the processes it holds (-1
  // for lines without a PID); empty otherwise.
  std::vector<int64_t> pidsLeftOut;
  std::vector<SCallResult> calls;
  // The counts of the summary.
  size_t cases = 0, unique = 0, ambiguous = 0, disagreements = 0, unconfigured = 0, notRepresentable = 0;
};

// Makes the runner for a rebuilt configuration's text, or for the user's
// configuration (text empty: calls whose capture began after Create).
// Returns null when there is none (then such calls are disagreements of
// nothing configured).
class IRunnerFactory {
 public:
  virtual ~IRunnerFactory() = default;
  virtual std::unique_ptr<IRecordRunner> ForConfiguration(const std::string& text) = 0;
  virtual std::unique_ptr<IRecordRunner> ForUsersConfiguration() = 0;
};

// Reads the capture and decides every call. pid, when not negative, keeps
// only that process.
// decided, when given, is told the number of calls decided so far after each.
SFromTraceResult FromTrace(const std::string& captureText, int64_t pid, IRunnerFactory& runners,
                           const std::function<void(uint64_t)>& decided = nullptr);

// The same with the library of this process: a session of its own for each
// configuration rebuilt, and the configuration file at usersConfiguration
// for the calls of a capture that began after Create (none when empty).
// False, with error, when that file cannot be read.
bool FromTraceWithLibrary(const std::string& captureText, int64_t pid, const std::string& usersConfiguration,
                          bool showTrace, SFromTraceResult& result, std::string& error,
                          const std::function<void(uint64_t)>& decided = nullptr);

}  // namespace tool

#endif  // BQX_ANALYSIS_FROM_TRACE_H
