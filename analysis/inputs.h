#ifndef BQX_ANALYSIS_INPUTS_H
#define BQX_ANALYSIS_INPUTS_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/configuration.h"

// What the tool reads and how much of it: files and standard input, numbers,
// the module a command uses when none is named.
namespace tool {

// The limits of what the tool reads. A configuration is read as the library
// reads it, up to 64 MB. A record, and a line of a batch, stays well inside
// the library's 32-bit sizes and is refused, before it is held whole, once it
// passes kLongestLine bytes.
constexpr uint64_t kLongestConfiguration = bqx::kLargestConfiguration;
constexpr size_t kLongestLine = size_t{256} << 20;
std::string LimitText(uint64_t bytes);  // "256 MiB"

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

// Reads a whole file ("-" is standard input) as bytes, at most limit of
// them: a longer input stops the reading at once, with error naming the limit.
bool ReadAll(const std::string& path, std::string& content, std::string& error, uint64_t limit = kLongestLine);

// The module a command uses when none is named: the installed layout first,
// then beside the tool. error says where it looked.
bool FindDefaultModule(std::string& path, std::string& error);

}  // namespace tool

#endif  // BQX_ANALYSIS_INPUTS_H
