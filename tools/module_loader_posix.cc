#include "tools/module_loader.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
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

std::string OwnExecutablePath() {
  std::vector<char> buffer(PATH_MAX);
  for (;;) {
    const ssize_t size = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (size < 0) return std::string();
    if (static_cast<size_t>(size) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(size));
    buffer.resize(buffer.size() * 2);
  }
}

// The library writes its trace to standard error. Dropping it means pointing
// descriptor 2 at the null device for the tool's whole run and keeping a
// copy of the real standard error for the tool's own messages.
CTraceGate::CTraceGate(bool show) {
  if (show) return;
  std::fflush(stderr);
  const int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved < 0) return;
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0 || dup2(null, STDERR_FILENO) < 0) {
    if (null >= 0) close(null);
    close(saved);
    return;
  }
  close(null);
  userErrors = saved;
}

CTraceGate::~CTraceGate() {
  if (userErrors < 0) return;
  std::fflush(stderr);
  dup2(userErrors, STDERR_FILENO);
  close(userErrors);
}

void CTraceGate::Message(const std::string& text) const {
  WriteAll(userErrors >= 0 ? userErrors : STDERR_FILENO, text.data(), text.size());
}

}  // namespace tool
