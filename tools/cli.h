#ifndef BQX_TOOLS_CLI_H
#define BQX_TOOLS_CLI_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "analysis/inputs.h"
#include "analysis/words.h"

// Small helpers that every command of the tool shares.
namespace tool {

// The exit statuses of every command.
enum EExit : int {
  kExitOk = 0,     // found; every case passed; nothing changed or warned
  kExitNo = 1,     // no variant; a case failed; something changed or is warned; no cases
  kExitError = 2,  // usage, a file that cannot be read, loading, an ID not configured, a failed write
};

// The tool's one error writer: "ecu-identify: TEXT" and a line end on
// standard error, kept apart from the library's trace. Returns kExitError.
// Like every message of the tool, TEXT reaches the terminal as text: its
// control bytes and bytes that are no UTF-8 show as the reports show them
// (EscapeBytes; values in it are escaped where it is made, with Escape,
// tools/explain_report.h).
int Fail(const std::string& text);

// A line of a report on standard error (a batch's FAIL lines and summary),
// without the program's name, shown as Fail shows its text.
void Report(const std::string& text);

// Says on standard error what is wrong with the command line, and how to
// get help (the command's own --help when command is given); returns
// kExitError.
int UsageError(const std::string& error, const char* command = nullptr);

// Writes text to standard output as it is, gathered into large blocks. The
// first failure is kept, so that the command ends with "write error: REASON"
// and exit status 2.
void WriteOut(std::string_view text);

// Flushes standard output; false with the reason when any write to it
// failed.
bool OutputWritten(std::string& reason);

// Writes text to the file at path (UTF-8), replacing it; "-" or an empty path
// is standard output (WriteOut). False with error "cannot write PATH: REASON".
bool WriteFile(const std::string& path, const std::string& text, std::string& error);

// A progress line on standard error while a long batch runs: shown only when
// standard error is a terminal and the run has taken about a second, then
// brought up to date a few times a second, and wiped when the object goes.
class CProgress {
 public:
  explicit CProgress(const char* what);
  ~CProgress();
  CProgress(const CProgress&) = delete;
  CProgress& operator=(const CProgress&) = delete;

  // done items so far. Cheap: the clock is read once every 256 calls.
  void Step(uint64_t done) {
    if (terminal && (++calls & 255) == 0) Show(done);
  }
  // The same for steps that each take a while: the clock is read each time.
  void Tick(uint64_t done) {
    if (terminal) Show(done);
  }

 private:
  void Show(uint64_t done);

  const char* what;
  bool terminal;
  uint64_t calls = 0;
  int64_t startMs;
  int64_t shownMs = -1;
  size_t width = 0;  // of the line shown, to wipe it
};

}  // namespace tool

#endif  // BQX_TOOLS_CLI_H
