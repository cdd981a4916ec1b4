/*
 * Gathers the tool's standard output in one buffer and keeps the first write failure, so that
 * commands write without checking and the failure is found once, at the end. WriteOut appends,
 * FlushPending hands the buffer to stdout, and OutputWritten must run last, since text short of a
 * block is still held here until then. Messages for the user bypass the buffer through
 * WriteErrors. File writing and the progress line on standard error stand apart from that shared
 * state.
 */
#include "tools/cli.h"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>
#include <vector>

#include "analysis/module_loader.h"
#include "analysis/explain_report.h"

namespace tool {

namespace fs = std::filesystem;

namespace {
int outputErrno = 0;
bool outputFailed = false;
// Standard output gathered here and written in blocks of about this size.
std::string pending;
constexpr size_t kBlock = size_t{1} << 16;

void NoteOutputFailure() {
  // Later failures must not replace the errno of the first, which is the reason OutputWritten
  // reports.
  if (!outputFailed) outputErrno = errno;
  outputFailed = true;
}

void FlushPending() {
  errno = 0;
  if (!pending.empty() && !outputFailed && std::fwrite(pending.data(), 1, pending.size(), stdout) != pending.size()) {
    NoteOutputFailure();
  }
  // Dropped after a failure too: nothing more is written once outputFailed is set.
  pending.clear();
  if (!outputFailed && std::fflush(stdout) != 0) NoteOutputFailure();
}
}  // namespace

void WriteOut(std::string_view text) {
  if (outputFailed) return;
  pending.append(text.data(), text.size());
  if (pending.size() >= kBlock) FlushPending();
}

bool OutputWritten(std::string& reason) {
  FlushPending();
  errno = 0;
  if (!outputFailed && (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)) NoteOutputFailure();
  if (!outputFailed) return true;
  reason = outputErrno != 0 ? std::strerror(outputErrno) : "output failed";
  return false;
}

void Report(const std::string& text) { WriteErrors(EscapeBytes(text) + "\n"); }

int Fail(const std::string& text) {
  WriteErrors(std::string(kToolName) + ": " + EscapeBytes(text) + "\n");
  return kExitError;
}

int UsageError(const std::string& error, const char* command) {
  const std::string help = command != nullptr ? std::string(command) + " --help" : std::string("--help");
  WriteErrors(std::string(kToolName) + ": " + EscapeBytes(error) + "\ntry '" + kToolName + " " + help + "'\n");
  return kExitError;
}

namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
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
  // With startMs 0, a call at 900 shows nothing, 1000 shows the first line, 1100 is too soon and
  // 1250 shows the next; shownMs stays -1 until the first line.
  if (now - startMs < 1000 || (shownMs >= 0 && now - shownMs < 250)) return;
  shownMs = now;
  const std::string line = std::to_string(done) + " " + what + "...";
  std::fprintf(stderr, "\r%s", line.c_str());
  std::fflush(stderr);
  width = std::max(width, line.size());
}

bool WriteFile(const std::string& path, const std::string& text, std::string& error) {
  if (path.empty() || path == "-") {
    WriteOut(text);
    return true;
  }
  // The path is UTF-8 (on Windows converted from the system's wide text);
  // a stream opened by a path object takes it as such on every system.
  errno = 0;
  std::ofstream file(std::filesystem::u8path(path), std::ios::binary | std::ios::trunc);
  if (file) file.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closing writes out what the stream still holds, so a failure at that point is caught by the
  // test below; the destructor would hide it.
  if (file) file.close();
  if (!file) {
    error = "cannot write " + path + (errno != 0 ? ": " + std::string(std::strerror(errno)) : std::string());
    return false;
  }
  return true;
}

}  // namespace tool
