#ifndef BQX_TOOLS_CLI_H
#define BQX_TOOLS_CLI_H

#include <cstddef>
#include <cstdint>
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

}  // namespace tool

#endif  // BQX_TOOLS_CLI_H
