/*
 * Guards the tool's input: numbers are parsed strictly, files are probed before use and read under
 * a byte cap, and the default module is looked up beside the executable. The functions share no
 * state and report failure by their return value, with the reason in an error string where they
 * take one. CheckInputFile only probes a path, while ReadAll opens it again and enforces its own
 * limit, so neither relies on the other having run.
 */
#include "analysis/inputs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

#include "analysis/module_loader.h"
#include "core/rule.h"

// Folder of the installed module, relative to the folder of the tool.
#ifndef BQX_TOOL_MODULE_DIR
#define BQX_TOOL_MODULE_DIR "../lib/brundelquaxite"
#endif

namespace tool {

namespace fs = std::filesystem;

// Accepts an optional sign and then digits only, so blanks, an empty text or a lone sign are
// kNotANumber. value is written only on kOk.
ENumber ParseInt32(const std::string& text, int32_t& value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return ENumber::kNotANumber;
  int64_t magnitude = 0;
  bool tooLarge = false;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return ENumber::kNotANumber;
    if (!tooLarge) magnitude = magnitude * 10 + (text[i] - '0');
    // Accumulation stops once the magnitude passes 2^31, which keeps the int64_t from overflowing
    // on any number of digits. The scan still goes on, so a long digit run ending in a letter is
    // reported as not a number rather than out of range.
    if (magnitude > int64_t{1} << 31) tooLarge = true;
  }
  const int64_t signedValue = negative ? -magnitude : magnitude;
  // A magnitude of exactly 2^31 gets this far: "-2147483648" is the minimum and passes,
  // "2147483648" is one above the maximum and fails.
  if (tooLarge || signedValue < std::numeric_limits<int32_t>::min() ||
      signedValue > std::numeric_limits<int32_t>::max()) {
    return ENumber::kOutOfRange;
  }
  value = static_cast<int32_t>(signedValue);
  return ENumber::kOk;
}

namespace {

// A word that is no algorithm ID as a message shows it: escaped as the
// reports escape a value, and cut after its first 64 bytes (the first field
// of a line that is no batch line can be long).
std::string Shown(const std::string& text) {
  constexpr size_t kShown = 64;
  // The cut comes before the escaping, so no escape sequence is split; the shown text can
  // therefore be longer than 64 characters.
  return text.size() <= kShown ? bqx::Escape(text) : bqx::Escape(text.substr(0, kShown)) + "...";
}

}  // namespace

bool ParseAlgoId(const std::string& text, int32_t& algoId, std::string& error) {
  switch (ParseInt32(text, algoId)) {
    case ENumber::kOk:
      return true;
    case ENumber::kNotANumber:
      error = "algorithm ID '" + Shown(text) + "' is not a number";
      return false;
    case ENumber::kOutOfRange:
      error = "algorithm ID '" + Shown(text) + "' is out of range";
      return false;
  }
  return false;
}

// The shift divides by 1048576 and rounds down, so a limit below 1 MiB would read "0 MiB".
std::string LimitText(uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

bool CheckInputFile(const std::string& path, const char* what, uint64_t limit, std::string& error) {
  if (path == "-") return true;
  const std::string prefix = std::string("cannot read ") + what + " " + path + ": ";
  std::error_code code;
  const fs::file_status status = fs::status(fs::u8path(path), code);
  if (status.type() == fs::file_type::not_found) {
    error = prefix + std::generic_category().message(ENOENT);
    return false;
  }
  // Tested before the open because some platforms let a folder be opened for reading and fail only
  // at the first read.
  if (status.type() == fs::file_type::directory) {
    error = prefix + std::generic_category().message(EISDIR);
    return false;
  }
  std::FILE* file = OpenInputFile(path);
  if (file == nullptr) {
    error = prefix + std::strerror(errno);
    return false;
  }
  std::fclose(file);
  // Pipes and devices have no meaningful size, so only regular files are measured. If the size
  // cannot be had, the file passes here.
  if (status.type() == fs::file_type::regular) {
    const uintmax_t size = fs::file_size(fs::u8path(path), code);
    if (!code && size > limit) {
      error = prefix + "larger than the limit of " + LimitText(limit);
      return false;
    }
  }
  return true;
}

bool ReadAll(const std::string& path, std::string& content, std::string& error, uint64_t limit) {
  const bool isStdin = path == "-";
  std::FILE* file = isStdin ? stdin : OpenInputFile(path);
  if (file == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  content.clear();
  std::vector<char> chunk(65536);
  size_t got = 0;
  bool tooLong = false;
  // fread returns 0 both at the end and on an error; ferror tells the two apart after the loop.
  while (!tooLong && (got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) {
    // Tested before the append, so content never grows past limit, and an input of exactly limit
    // bytes is accepted.
    if (content.size() + got > limit) {
      tooLong = true;
    } else {
      content.append(chunk.data(), got);
    }
  }
  const bool failed = std::ferror(file) != 0;
  // Saved before fclose, which may change errno.
  const int readErrno = errno;
  if (!isStdin) std::fclose(file);
  if (tooLong) {
    error = "longer than the limit of " + LimitText(limit);
    return false;
  }
  if (failed) {
    error = std::strerror(readErrno);
    return false;
  }
  return true;
}

bool FindDefaultModule(std::string& path, std::string& error) {
  const std::string executable = OwnExecutablePath();
  if (executable.empty()) {
    error = "cannot tell where this program lies; name the module with --library PATH";
    return false;
  }
  const fs::path folder = fs::u8path(executable).parent_path();
  // Normalizing folds the "..": with the default folder, a tool in /opt/x/bin looks in
  // /opt/x/lib/brundelquaxite. An absolute BQX_TOOL_MODULE_DIR would replace the tool's folder
  // altogether.
  const fs::path candidates[] = {(folder / BQX_TOOL_MODULE_DIR / ModuleFileName()).lexically_normal(),
                                 folder / ModuleFileName()};
  std::error_code ignored;
  for (const fs::path& candidate : candidates) {
    // The error_code overload does not throw on a file system error; a candidate that cannot be
    // examined counts as absent and the next is tried.
    if (fs::exists(candidate, ignored)) {
      path = candidate.u8string();
      return true;
    }
  }
  error = "module not found: looked for " + candidates[0].u8string() + " and " + candidates[1].u8string() +
          "; name it with --library PATH";
  return false;
}

}  // namespace tool
