#ifndef BQX_ANALYSIS_CHECK_CONFIG_H
#define BQX_ANALYSIS_CHECK_CONFIG_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// check-config's walk: a configuration read by the library's own loading,
// walk and factory in a session of this process, and what it found, judged,
// entry by entry, with warnings for the mistakes the library skips without a
// word.
namespace tool {

// A message about one place of the file; line 0 when no line is known.
struct SConfigNote {
  size_t line;
  std::string text;
};

// One entry of ALGORITHMS, in file order.
struct SConfigEntry {
  SConfigNote note;  // the entry's line and what it sets up or why it is skipped
  bool created;
  size_t index;
  std::string element;  // empty for an entry that is text
  const char* outcome;  // "created", "no-id", "no-short-name", "unknown-id", "missing-parameter"
  std::string idText;
  int32_t algoId;
  std::string className;
  std::vector<std::pair<std::string, std::string>> parameters;  // element, name
  std::vector<std::string> missing;
  bool namesUsed = true;  // false: the rule reads the parameters' names but matches by position
};

struct SConfigCheck {
  bool read = false;     // false: the file is empty, and the library reads nothing of it
  std::string encoding;  // a file with a byte-order mark: its encoding ("UTF-16LE"), read as UTF-8; else empty
  std::string error;     // why nothing is configured, if so
  size_t created = 0;
  std::vector<SConfigEntry> entries;
  std::vector<SConfigNote> warnings;  // in line order (those without a line last), the parser's stop among them
  bool parseOk = true;
  std::string parseText;  // the parser's words for its status
  bool usable = false;    // every entry creates an algorithm, and the whole file was read
};

// The configuration file at path; false, with error, when it cannot be read
// (see CSession::Load). showTrace: the library's trace on standard error.
bool CheckConfigurationFile(const std::string& path, bool showTrace, SConfigCheck& result, std::string& error);

// The same for a configuration's text (standard input), not empty.
SConfigCheck CheckConfigurationText(std::string text, bool showTrace);

}  // namespace tool

#endif  // BQX_ANALYSIS_CHECK_CONFIG_H
