// A host that closes every descriptor from 3 up while the trace goes to a
// file (a daemon's start, closefrom) and then opens a file of its own, which
// gets the number the trace file had. The library must write to and close
// only what is its own.
//
//   host_safety_fd_reuse MODULE CONFIGURATION MODE
//
// MODE file: BQX_TRACE is an absolute path.
// MODE stderr: BQX_TRACE=stderr with standard error a pipe, which the library
//   writes through a description of its own.
//
// MODE pipe_end: BQX_TRACE=stderr with standard error a pipe; after a traced
//   lookup the host points standard error elsewhere and closes its end of
//   the pipe: the reader must see the pipe end (the library keeps no
//   descriptor of it).
//
// After the descriptors are taken over: lookups, Create, Destroy and the
// unload leave the host's file as the host wrote it and its descriptor open,
// and the host's own writes land in its file; with a trace file, the trace
// goes on into that file.

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "host.h"

namespace {

namespace fs = host::fs;

// Every open descriptor from 3 up.
std::vector<int> OpenDescriptors() {
  std::vector<int> fds;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return fds;
  const int own = dirfd(dir);
  while (dirent* entry = readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    if (fd >= 3 && fd != own) fds.push_back(fd);
  }
  closedir(dir);
  return fds;
}

bool Open(int fd) { return fcntl(fd, F_GETFD) != -1; }

int PipeEnd(const host::Args& args) {
  setenv("BQX_TRACE", "stderr", 1);
  int fds[2];
  if (pipe(fds) != 0) return host::Fail("no pipe");
  fcntl(fds[0], F_SETPIPE_SZ, 1 << 20);
  const int saved = dup(STDERR_FILENO);
  dup2(fds[1], STDERR_FILENO);
  close(fds[1]);
  LoadedModule module(args.module.string());
  if (!module.Ok()) return host::Fail("loading the module: %s", module.error.c_str());
  if (module.create() != 1) return host::Fail("Create did not give 1");
  const std::string problem = host::CheckAnswers(module, true);
  dup2(saved, STDERR_FILENO);  // the host lets go of the pipe
  close(saved);
  if (!problem.empty()) return host::Fail("%s", problem.c_str());
  host::Watchdog::Arm("reading the pipe to its end", 10);
  char chunk[65536];
  ssize_t got = 0;
  size_t total = 0;
  while ((got = read(fds[0], chunk, sizeof chunk)) > 0) total += static_cast<size_t>(got);
  host::Watchdog::Disarm();
  if (total == 0) return host::Fail("no trace reached the pipe");
  module.destroy();
  return 0;
}

int Run(const host::Args& args) {
  if (args.mode == "pipe_end") return PipeEnd(args);
  const host::CModuleCopy copy(args.module, args.configuration);
  if (!copy.Problem().empty()) return host::Fail("%s", copy.Problem().c_str());
  const fs::path trace = copy.Scratch() / "trace.log";
  int pipeReader = -1;
  if (args.mode == "file") {
    setenv("BQX_TRACE", trace.c_str(), 1);
  } else {
    setenv("BQX_TRACE", "stderr", 1);
    int fds[2];
    if (pipe(fds) != 0) return host::Fail("no pipe");
    dup2(fds[1], STDERR_FILENO);
    close(fds[1]);
    pipeReader = fds[0];
    // A large pipe, so that nothing written to it ever waits.
    fcntl(pipeReader, F_SETPIPE_SZ, 1 << 20);
  }
  LoadedModule module(copy.Module().string());
  if (!module.Ok()) return host::Fail("loading the module: %s", module.error.c_str());
  if (module.create() != 1) return host::Fail("Create did not give 1");
  std::string problem = host::CheckAnswers(module, true);
  if (!problem.empty()) return host::Fail("%s", problem.c_str());

  // Close every descriptor the library may have, and open the host's own
  // files until they hold every number that was closed.
  const std::vector<int> taken = OpenDescriptors();
  for (int fd : taken) {
    if (fd != pipeReader) close(fd);
  }
  std::vector<int> database;
  for (size_t i = 0; i < taken.size(); ++i) {
    const fs::path path = copy.Scratch() / ("database" + std::to_string(i));
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND, 0600);
    if (fd < 0) return host::Fail("cannot open the host's file");
    const std::string header = "host data " + std::to_string(i) + "\n";
    if (write(fd, header.data(), header.size()) != static_cast<ssize_t>(header.size())) return host::Fail("write");
    database.push_back(fd);
  }
  const size_t traceBefore = args.mode == "file" ? host::ReadFile(trace).size() : 0;

  problem = host::CheckAnswers(module, true);
  if (problem.empty() && module.create() != 1) problem = "Create after the take-over did not give 1";
  if (problem.empty()) problem = host::CheckAnswers(module, true);
  module.destroy();
  if (problem.empty() && module.create() != 1) problem = "a later Create did not give 1";
  if (problem.empty()) problem = host::CheckAnswers(module, true);
  if (!problem.empty()) return host::Fail("%s", problem.c_str());
  const size_t traceAfter = args.mode == "file" ? host::ReadFile(trace).size() : 0;
  dlclose(module.handle);
  module.handle = nullptr;

  for (size_t i = 0; i < database.size(); ++i) {
    const int fd = database[i];
    if (!Open(fd)) return host::Fail("the library closed the host's descriptor %d", fd);
    const std::string more = "more host data\n";
    if (write(fd, more.data(), more.size()) != static_cast<ssize_t>(more.size())) {
      return host::Fail("the host's write to its descriptor %d failed", fd);
    }
    const std::string expected = "host data " + std::to_string(i) + "\n" + more;
    const std::string got = host::ReadFile(copy.Scratch() / ("database" + std::to_string(i)));
    if (got != expected) {
      return host::Fail("the host's file on descriptor %d holds %s, expected %s", fd, host::Excerpt(got).c_str(),
                        host::Excerpt(expected).c_str());
    }
  }
  if (args.mode == "file" && traceAfter <= traceBefore) return host::Fail("the trace did not go on into its file");
  if (args.mode == "file" && host::ReadFile(trace).find("more host data") != std::string::npos) {
    return host::Fail("the host's data landed in the trace file");
  }
  if (pipeReader >= 0) close(pipeReader);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  host::Args args;
  if (!host::ParseArgs(argc, argv, "file|stderr|pipe_end", args)) return 2;
  host::ReportCrashes();
  return Run(args);
}
