#include "platform/platform.h"

#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

namespace platform {
namespace {

// Any address inside this module will do; this function's own is at hand.
void AnchorInThisModule() {}

// The mapping table names the file behind each mapped range with its absolute
// path, whatever path the host handed to dlopen and wherever it has changed
// directory since.
std::string PathFromMappings(uintptr_t address) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    uintptr_t begin = 0;
    uintptr_t end = 0;
    int pathStart = 0;
    // begin-end perms offset dev inode path
    if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " %*s %*s %*s %*s %n", &begin, &end,
                    &pathStart) < 2 ||
        pathStart <= 0) {
      continue;
    }
    if (address < begin || address >= end) continue;
    std::string path = line.substr(static_cast<size_t>(pathStart));
    if (path.empty() || path[0] != '/') return std::string();
    return path;
  }
  return std::string();
}

std::string PathFromLoader(const void* address) {
  Dl_info info;
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return std::string();
  std::unique_ptr<char, decltype(&free)> resolved(realpath(info.dli_fname, nullptr), &free);
  return resolved ? std::string(resolved.get()) : std::string(info.dli_fname);
}

}  // namespace

std::string OwnModulePath() {
  const auto address = reinterpret_cast<uintptr_t>(&AnchorInThisModule);
  std::string path = PathFromMappings(address);
  if (path.empty()) path = PathFromLoader(reinterpret_cast<const void*>(&AnchorInThisModule));
  return path;
}

void DebugOutput(const char* text) {
  size_t remaining = std::strlen(text);
  // One write for the whole message; a pipe may accept less, then the rest follows at once.
  while (remaining > 0) {
    const ssize_t written = ::write(STDERR_FILENO, text, remaining);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text += written;
    remaining -= static_cast<size_t>(written);
  }
}

}  // namespace platform
