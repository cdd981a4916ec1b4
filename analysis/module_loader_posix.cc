#include "analysis/module_loader.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace tool {
namespace {

void WriteAll(int fd, const char* text, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, text, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text += written;
    size -= static_cast<size_t>(written);
  }
}

}  // namespace

const char* ModuleFileName() { return "Brundelquaxite.so"; }

// POSIX streams never translate line ends.
void UseBinaryStandardStreams() {}

CModule::~CModule() { Close(); }

bool CModule::Open(const std::string& path, std::string& error) {
  Close();
  // dlopen searches the library path for a name without a slash.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  // RTLD_LOCAL: the module's symbols stay its own, as in any host.
  handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    error = reason != nullptr ? reason : "unknown reason";
    return false;
  }
  return true;
}

void* CModule::Symbol(const char* name) const {
  if (handle == nullptr) return nullptr;
  return dlsym(handle, name);
}

void CModule::Close() {
  if (handle != nullptr) dlclose(handle);
  handle = nullptr;
}

std::FILE* OpenInputFile(const std::string& path) { return std::fopen(path.c_str(), "rb"); }

bool ErrorsGoToTerminal() { return isatty(STDERR_FILENO) == 1; }

std::string OwnExecutablePath() {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    const ssize_t size = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (size < 0) return std::string();
    if (static_cast<size_t>(size) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(size));
    buffer.resize(buffer.size() * 2);
  }
}

// The library's trace goes where BQX_TRACE says, read as the module loads
// and at each Create: set for the module the tool is about to load, or unset
// so that a setting in the user's environment does not mix it into the
// tool's own messages.
CTraceGate::CTraceGate(bool show) {
  if (show) {
    setenv("BQX_TRACE", "stderr", 1);
  } else {
    unsetenv("BQX_TRACE");
  }
}

CTraceGate::~CTraceGate() = default;

void WriteErrors(const std::string& text) {
  std::fflush(stderr);
  WriteAll(STDERR_FILENO, text.data(), text.size());
}

void CTraceGate::Message(const std::string& text) const { WriteErrors(text); }

}  // namespace tool
