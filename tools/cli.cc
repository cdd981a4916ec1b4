#include "tools/cli.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

#include "tools/module_loader.h"

// Folder of the installed module, relative to the folder of the tool.
#ifndef BQX_TOOL_MODULE_DIR
#define BQX_TOOL_MODULE_DIR "../lib/brundelquaxite"
#endif

namespace tool {

namespace fs = std::filesystem;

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
    if (magnitude > int64_t{1} << 31) tooLarge = true;
  }
  const int64_t signedValue = negative ? -magnitude : magnitude;
  if (tooLarge || signedValue < std::numeric_limits<int32_t>::min() ||
      signedValue > std::numeric_limits<int32_t>::max()) {
    return ENumber::kOutOfRange;
  }
  value = static_cast<int32_t>(signedValue);
  return ENumber::kOk;
}

bool ParseAlgoId(const std::string& text, int32_t& algoId, std::string& error) {
  switch (ParseInt32(text, algoId)) {
    case ENumber::kOk:
      return true;
    case ENumber::kNotANumber:
      error = "algorithm ID '" + text + "' is not a number";
      return false;
    case ENumber::kOutOfRange:
      error = "algorithm ID '" + text + "' is out of range";
      return false;
  }
  return false;
}

size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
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

namespace {
int outputErrno = 0;
bool outputFailed = false;

void NoteOutputFailure() {
  if (!outputFailed) outputErrno = errno;
  outputFailed = true;
}
}  // namespace

void WriteOut(const std::string& text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    NoteOutputFailure();
  }
}

bool OutputWritten(std::string& reason) {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) NoteOutputFailure();
  if (!outputFailed) return true;
  reason = outputErrno != 0 ? std::strerror(outputErrno) : "output failed";
  return false;
}

int UsageError(const std::string& error) {
  std::fprintf(stderr, "%s: %s\ntry '%s --help'\n", kToolName, error.c_str(), kToolName);
  return 2;
}

bool ReadAll(const std::string& path, std::string& content, std::string& error) {
  const bool isStdin = path == "-";
  std::FILE* file = isStdin ? stdin : OpenInputFile(path);
  if (file == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  content.clear();
  char chunk[65536];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) content.append(chunk, got);
  const bool failed = std::ferror(file) != 0;
  const int readErrno = errno;
  if (!isStdin) std::fclose(file);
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
  const fs::path candidates[] = {(folder / BQX_TOOL_MODULE_DIR / ModuleFileName()).lexically_normal(),
                                 folder / ModuleFileName()};
  std::error_code ignored;
  for (const fs::path& candidate : candidates) {
    if (fs::exists(candidate, ignored)) {
      path = candidate.u8string();
      return true;
    }
  }
  error = "module not found: looked for " + candidates[0].u8string() + " and " + candidates[1].u8string() +
          "; name it with --library PATH";
  return false;
}

namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

CProgress::CProgress(const char* what) : what(what), terminal(ErrorsGoToTerminal()), startMs(NowMs()) {}

CProgress::~CProgress() {
  if (width == 0) return;
  std::fprintf(stderr, "\r%*s\r", static_cast<int>(width), "");
  std::fflush(stderr);
}

void CProgress::Show(uint64_t done) {
  const int64_t now = NowMs();
  if (now - startMs < 1000 || (shownMs >= 0 && now - shownMs < 250)) return;
  shownMs = now;
  const std::string line = std::to_string(done) + " " + what + "...";
  std::fprintf(stderr, "\r%s", line.c_str());
  std::fflush(stderr);
  width = std::max(width, line.size());
}

bool BatchCase(std::string& line, bool firstLine) {
  static const char kByteOrderMark[] = "\xEF\xBB\xBF";
  if (firstLine && line.compare(0, 3, kByteOrderMark) == 0) line.erase(0, 3);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const size_t first = line.find_first_not_of(" \t");
  return first != std::string::npos && line[first] != '#';
}

bool ReadBatchLine(std::FILE* file, std::string& line) {
  line.clear();
  int c = 0;
  while ((c = std::getc(file)) != EOF) {
    if (c == '\n') return true;
    line.push_back(static_cast<char>(c));
  }
  return !line.empty();
}

}  // namespace tool
