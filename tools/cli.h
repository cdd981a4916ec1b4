#ifndef BQX_TOOLS_CLI_H
#define BQX_TOOLS_CLI_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Small helpers that every command of the tool shares.
namespace tool {

constexpr const char* kToolName = "ecu-identify";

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
// get help; returns the exit status of a usage error, 2.
int UsageError(const std::string& error);

// Writes text to standard output as it is. The first failure is kept, so
// that the command ends with "write error: REASON" and exit status 2.
void WriteOut(const std::string& text);

// Flushes standard output; false with the reason when any write to it
// failed.
bool OutputWritten(std::string& reason);

// Reads a whole file ("-" is standard input) as bytes.
bool ReadAll(const std::string& path, std::string& content, std::string& error);

// The module a command uses when none is named: the installed layout first,
// then beside the tool. error says where it looked.
bool FindDefaultModule(std::string& path, std::string& error);

// Reads one line of a batch streamed from file, without its line end; false
// at the end of input.
bool ReadBatchLine(std::FILE* file, std::string& line);

// Readies one line of a batch as every command reads batches: a byte-order
// mark at the start of the first line and one CR at the end go. False for a
// line that holds no case: only blanks, or a # after leading blanks.
bool BatchCase(std::string& line, bool firstLine);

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
