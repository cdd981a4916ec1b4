#ifndef BQX_TOOLS_CLI_H
#define BQX_TOOLS_CLI_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "config/configuration.h"

// Small helpers that every command of the tool shares.
namespace tool {

constexpr const char* kToolName = "ecu-identify";

// The exit statuses of every command.
enum EExit : int {
  kExitOk = 0,     // found; every case passed; nothing changed or warned
  kExitNo = 1,     // no variant; a case failed; something changed or is warned; no cases
  kExitError = 2,  // usage, a file that cannot be read, loading, an ID not configured, a failed write
};

// The limits of what the tool reads. A configuration is read as the library
// reads it, up to 64 MB. A record, and a line of a batch, stays well inside
// the library's 32-bit sizes and is refused, before it is held whole, once it
// passes kLongestLine bytes.
constexpr uint64_t kLongestConfiguration = bqx::kLargestConfiguration;
constexpr size_t kLongestLine = size_t{256} << 20;
std::string LimitText(uint64_t bytes);  // "256 MiB"

// The tool's one error writer: "ecu-identify: TEXT" and a line end on
// standard error, kept apart from the library's trace. Returns kExitError.
int Fail(const std::string& text);

// Whether the file at path ("-": standard input, always fine) can be read as
// what ("batch file", "record file", "configuration file"): false with error
// "cannot read WHAT PATH: REASON" when it is missing, a folder, unreadable or,
// for a regular file, larger than limit bytes.
bool CheckInputFile(const std::string& path, const char* what, uint64_t limit, std::string& error);

// A whole decimal number with an optional sign, in the signed 32-bit range.
enum class ENumber { kOk, kNotANumber, kOutOfRange };
ENumber ParseInt32(const std::string& text, int32_t& value);

// The algorithm ID as given on the command line or in a batch line; error
// says what is wrong with it.
bool ParseAlgoId(const std::string& text, int32_t& algoId, std::string& error);

// The number of single-character insertions, deletions and substitutions
// that turn a into b.
size_t EditDistance(const std::string& a, const std::string& b);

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

// Reads a whole file ("-" is standard input) as bytes, at most limit of
// them: a longer input stops the reading at once, with error naming the limit.
bool ReadAll(const std::string& path, std::string& content, std::string& error,
             uint64_t limit = kLongestLine);

// The module a command uses when none is named: the installed layout first,
// then beside the tool. error says where it looked.
bool FindDefaultModule(std::string& path, std::string& error);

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
