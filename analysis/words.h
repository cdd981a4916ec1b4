#ifndef BQX_ANALYSIS_WORDS_H
#define BQX_ANALYSIS_WORDS_H

#include <cstddef>
#include <cstdint>
#include <string>

// The words that more than one command says the same way.
namespace tool {

constexpr const char* kToolName = "ecu-identify";

// The number of single-character insertions, deletions and substitutions
// that turn a into b.
size_t EditDistance(const std::string& a, const std::string& b);

}  // namespace tool

#endif  // BQX_ANALYSIS_WORDS_H
