/*
 * Builds message texts, quotes arguments for a shell and measures how far two words differ, in
 * functions that keep no state between calls.
 */
#include "analysis/words.h"

#include <algorithm>
#include <vector>

namespace tool {

std::string NotConfiguredText(int32_t algoId, const std::string& configuration) {
  return "algorithm ID " + std::to_string(algoId) + " is not configured in " + configuration + " (see '" + kToolName +
         " check-config')";
}

std::string NothingConfiguredText(const std::string& configuration) {
  return "no algorithm configured: " + configuration + " holds no usable entry (see '" + kToolName + " check-config')";
}

std::string ShellWord(const std::string& word, EShellQuoting quoting) {
  const std::string plain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-+=./:,@%";
  // An empty word must be quoted, or the shell would drop the argument.
  if (!word.empty() && word.find_first_not_of(plain) == std::string::npos) return word;
  bool printable = true;
  for (unsigned char c : word) printable = printable && c >= 0x20 && c < 0x7F;
  std::string quoted;
  if (printable || quoting == EShellQuoting::kSingleQuotes) {
    quoted = "'";
    // No escape works inside single quotes, so a quote closes the string, adds \' and reopens it:
    // it's becomes 'it'\''s'.
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
  }
  const char digits[] = "0123456789abcdef";
  quoted = "$'";
  for (unsigned char c : word) {
    if (c == '\'' || c == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7F) {
      quoted += static_cast<char>(c);
    } else {
      // Two digits every time, so a following hex character is not absorbed: a line feed before b
      // gives \x0ab.
      quoted += "\\x";
      quoted += digits[c >> 4];
      quoted += digits[c & 0xF];
    }
  }
  return quoted + "'";
}

size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // One row serves the whole table; diagonal keeps the previous row's value at j - 1 after that
    // cell is overwritten. For "ab" and "b" the row goes 0 1, 1 1, 2 1, giving 1.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace tool
