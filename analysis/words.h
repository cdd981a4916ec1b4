#ifndef BQX_ANALYSIS_WORDS_H
#define BQX_ANALYSIS_WORDS_H

#include <cstddef>
#include <cstdint>
#include <string>

// The words that more than one command says the same way.
namespace tool {

constexpr const char* kToolName = "ecu-identify";

// "algorithm ID N is not configured in FILE (see 'ecu-identify check-config')".
std::string NotConfiguredText(int32_t algoId, const std::string& configuration);

// "no algorithm configured: FILE holds no usable entry (see 'ecu-identify
// check-config')".
std::string NothingConfiguredText(const std::string& configuration);

// How ShellWord quotes a word that a shell would not read back as it is.
enum class EShellQuoting {
  kSingleQuotes,  // in single quotes, whatever bytes it holds (a command line to retype)
  kOneLine,       // in single quotes when it holds only printable ASCII, else as $'...' with
                  // every other byte as \xNN (a command shown on one line, as on a page)
};

// An argument as a POSIX shell reads it back: as it is when it holds only
// characters that no shell treats specially, else quoted as quoting says.
std::string ShellWord(const std::string& word, EShellQuoting quoting);

// The number of single-character insertions, deletions and substitutions
// that turn a into b.
size_t EditDistance(const std::string& a, const std::string& b);

}  // namespace tool

#endif  // BQX_ANALYSIS_WORDS_H
