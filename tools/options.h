#ifndef BQX_TOOLS_OPTIONS_H
#define BQX_TOOLS_OPTIONS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/side.h"

// The command line of every command of the tool, read against a table of the
// options it takes.
namespace tool {

// One option a command takes: a flag (flag set) or an option with a value
// (value set), never both.
struct SOption {
  const char* name;  // with its dashes, "--library"
  bool* flag;
  std::string* value;
};

// Reads args against options[0..count): a value is the next argument or what
// follows "=" and must not be empty; "--" ends the options; an argument that
// is "-", starts with no "-" or looks like a negative number ("-3") is
// positional. On a problem returns false with error in the words every
// command uses: "unknown option 'ARG'", "option NAME needs a value", "option
// NAME takes no value".
bool ParseOptions(const std::vector<std::string>& args, const SOption* options, size_t count,
                  std::vector<std::string>& positional, std::string& error);

template <size_t N>
bool ParseOptions(const std::vector<std::string>& args, const SOption (&options)[N],
                  std::vector<std::string>& positional, std::string& error) {
  return ParseOptions(args, options, N, positional, error);
}

// Whether ParseOptions reads arg as an option (before "--"): a dash and a
// character that is no digit.
bool IsOptionWord(const std::string& arg);

// A side of diff or report at args[i]: --config FILE or --library PATH, the
// value the next argument or after "=". False when args[i] is neither; true
// otherwise, with i on the side's last argument, or with error ("option NAME
// needs a value") when the value is missing or empty.
bool ReadSideOption(const std::vector<std::string>& args, size_t& i, SSideRequest& side, std::string& error);

// The record a command is given: the argument itself, or the contents of
// standard input ("-") or of the file named by --record-file (recordFile not
// empty), without one trailing line end (LF or CR LF); at most kLongestLine
// bytes. error says what went wrong, naming the file and the system's reason.
bool ReadRecord(const std::string& argument, const std::string& recordFile, std::string& record, std::string& error);

}  // namespace tool

#endif  // BQX_TOOLS_OPTIONS_H
