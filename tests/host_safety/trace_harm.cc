// A host whose trace destination misbehaves: writing the trace must never
// harm the host.
//
//   host_safety_trace_harm MODULE CONFIGURATION MODE
//
// MODE broken_pipe: standard error is a pipe whose reader has closed, with
//   BQX_TRACE=stderr. In each of several signal set-ups (SIGPIPE at its
//   default action, with a handler of the host, blocked, blocked and already
//   pending for the thread or for the process; another signal pending), in a
//   child process of its own: Create and lookups return their normal
//   results, the host is not killed, its signal mask and pending signals are
//   as before, its SIGPIPE handler never runs because of the library, and a
//   SIGPIPE the host had pending reaches it once.
// MODE stuck_pipe: standard error is a pipe nobody reads. Create and each
//   lookup of a 200 KB record return within a few seconds with the right
//   answer (the library gives up the trace of a call whose destination
//   accepts nothing), and the host's descriptor keeps its flags.
// MODE stuck_pipe_alarm: the same while a SIGALRM handler installed without
//   SA_RESTART fires every 100 ms.
// MODE file_size_limit: the process has a file-size limit (RLIMIT_FSIZE, as
//   `ulimit -f` or systemd's LimitFSIZE= set it) that the trace reaches, the
//   trace going to a file BQX_TRACE names or to standard error redirected to
//   a regular file. In each of several signal set-ups (SIGXFSZ at its default
//   action, ignored, with a handler of the host, blocked, blocked and already
//   pending for the thread or for the process), in a child process of its
//   own, many traced lookups: the host is not killed and exits normally,
//   every answer is right, the file is filled up to the limit and no
//   further, its SIGXFSZ disposition, signal mask and pending signals are as
//   before, its handler never runs because of the library, a SIGXFSZ the
//   host had pending is delivered to it once, and once the file is full the
//   lookups make no more writes (where /proc/self/io tells, in normal builds).
// MODE errno: errno is what the host left in it after every exported call,
//   whatever becomes of the trace (off, standard error, /dev/full, a broken
//   pipe, a closed descriptor) and with the configuration missing.

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <string>

#include "host.h"
#include "support/record_generator.h"

namespace {

namespace fs = host::fs;

struct Layout {
  TempDir dir;
  fs::path configured;    // a module with the example configuration beside it
  fs::path unconfigured;  // a module without any
  std::string problem;
  explicit Layout(const host::Args& args)
      : configured(dir.Path() / "configured" / "Brundelquaxite.so"),
        unconfigured(dir.Path() / "unconfigured" / "Brundelquaxite.so") {
    problem = host::PlaceModule(args.module, configured.parent_path(), args.configuration);
    if (problem.empty()) problem = host::PlaceModule(args.module, unconfigured.parent_path());
  }
};

// Signals 1 to 64 as a bit set, for comparing masks and pending sets.
unsigned long long Bits(const sigset_t& set) {
  unsigned long long bits = 0;
  for (int signal = 1; signal <= 64; ++signal) {
    if (sigismember(&set, signal) == 1) bits |= 1ull << (signal - 1);
  }
  return bits;
}
unsigned long long Mask() {
  sigset_t set;
  pthread_sigmask(SIG_SETMASK, nullptr, &set);
  return Bits(set);
}
unsigned long long Pending() {
  sigset_t set;
  sigpending(&set);
  return Bits(set);
}

// A signal of the host's own pending before a session: none, one for the
// calling thread (raise), one for the whole process (kill).
enum class HostPending { kNone, kThread, kProcess };

void RaisePending(HostPending pending, int signal) {
  if (pending == HostPending::kThread) raise(signal);
  if (pending == HostPending::kProcess) kill(getpid(), signal);
}

volatile sig_atomic_t pipeSignals = 0;
void CountPipeSignal(int) { pipeSignals = pipeSignals + 1; }

struct PipeCase {
  const char* name;
  bool handler;           // the host handles SIGPIPE (else its default action)
  bool blocked;           // the host blocks SIGPIPE
  bool usr1;              // the host has SIGUSR1 blocked and pending
  HostPending pipeFirst;  // the host has a SIGPIPE of its own pending
};

const PipeCase kPipeCases[] = {
    {"SIGPIPE at its default action", false, false, false, HostPending::kNone},
    {"a SIGPIPE handler", true, false, false, HostPending::kNone},
    {"SIGPIPE blocked", false, true, false, HostPending::kNone},
    {"a SIGPIPE handler, SIGPIPE blocked, SIGUSR1 pending", true, true, true, HostPending::kNone},
    {"SIGPIPE blocked and already pending for the thread", true, true, true, HostPending::kThread},
    {"SIGPIPE blocked and already pending for the process", true, true, true, HostPending::kProcess},
};

// In the child: the calls with the broken pipe as standard error.
int BrokenPipeChild(const PipeCase& c, const fs::path& module) {
  setenv("BQX_TRACE", "stderr", 1);
  int fds[2];
  if (pipe(fds) != 0) return host::Fail("no pipe");
  close(fds[0]);
  dup2(fds[1], STDERR_FILENO);
  close(fds[1]);

  struct sigaction action {};
  action.sa_handler = c.handler ? &CountPipeSignal : SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
  sigset_t block;
  sigemptyset(&block);
  if (c.blocked) sigaddset(&block, SIGPIPE);
  if (c.usr1) sigaddset(&block, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &block, nullptr);
  if (c.usr1) raise(SIGUSR1);
  RaisePending(c.pipeFirst, SIGPIPE);
  const unsigned long long mask = Mask();
  const unsigned long long pending = Pending();

  const SGeneratedRecord big = GenerateRecord(1, 200 << 10);
  std::string problem;
  {
    LoadedModule loaded(module.string());
    if (!loaded.Ok()) return host::Fail("%s: loading the module: %s", c.name, loaded.error.c_str());
    if (loaded.create() != 1) return host::Fail("%s: Create did not give 1", c.name);
    problem = host::CheckAnswers(loaded, true);
    if (problem.empty() && host::Ask(loaded, 1, big.text) != big.answer) problem = "the big record's lookup was wrong";
    loaded.destroy();
  }
  if (!problem.empty()) return host::Fail("%s: %s", c.name, problem.c_str());
  if (Mask() != mask) return host::Fail("%s: the signal mask changed from %llx to %llx", c.name, mask, Mask());
  if (Pending() != pending) {
    return host::Fail("%s: the pending signals changed from %llx to %llx", c.name, pending, Pending());
  }
  if (pipeSignals != 0)
    return host::Fail("%s: the host's SIGPIPE handler ran %d times", c.name, static_cast<int>(pipeSignals));
  // The host's own pending SIGPIPE is delivered to it, once, when it unblocks.
  if (c.pipeFirst != HostPending::kNone) {
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &pipeOnly, nullptr);
    if (pipeSignals != 1) {
      return host::Fail("%s: the host's own pending SIGPIPE reached it %d times", c.name,
                        static_cast<int>(pipeSignals));
    }
  }
  return 0;
}

int BrokenPipe(const Layout& layout) {
  int failed = 0;
  for (const PipeCase& c : kPipeCases) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) return host::Fail("fork failed");
    if (child == 0) {
      std::fflush(stdout);
      _exit(BrokenPipeChild(c, layout.configured));
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) {
      failed += host::Fail("%s: the host was killed by signal %d (%s)", c.name, WTERMSIG(status),
                           strsignal(WTERMSIG(status)));
    } else if (WEXITSTATUS(status) != 0) {
      ++failed;
    }
  }
  return failed == 0 ? 0 : 1;
}

volatile sig_atomic_t sizeSignals = 0;
void CountSizeSignal(int) { sizeSignals = sizeSignals + 1; }

enum class Disposition { kDefault, kIgnored, kHandler };

struct SizeCase {
  const char* name;
  Disposition disposition;
  bool blocked;         // the host blocks SIGXFSZ
  HostPending pending;  // a SIGXFSZ of the host's own pending before the session
};

const SizeCase kSizeCases[] = {
    {"SIGXFSZ at its default action", Disposition::kDefault, false, HostPending::kNone},
    {"SIGXFSZ ignored", Disposition::kIgnored, false, HostPending::kNone},
    {"a SIGXFSZ handler", Disposition::kHandler, false, HostPending::kNone},
    {"SIGXFSZ blocked", Disposition::kDefault, true, HostPending::kNone},
    {"a SIGXFSZ handler, SIGXFSZ blocked and pending for the thread", Disposition::kHandler, true,
     HostPending::kThread},
    {"a SIGXFSZ handler, SIGXFSZ blocked and pending for the process", Disposition::kHandler, true,
     HostPending::kProcess},
};

// Not a multiple of any write's size: the write that reaches the limit is cut
// short by it.
constexpr rlim_t kFileSizeLimit = 12345;

// The process's write calls so far, or -1 where they cannot be told apart
// from others: where the system does not count them, and in sanitized builds,
// whose runtimes probe memory by writing it to a pipe of their own.
long long WriteCalls() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return -1;
#else
  std::ifstream io("/proc/self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value) {
    if (key == "syscw:") return value;
  }
  return -1;
#endif
}

// In the child: a session of many traced lookups with the trace reaching the
// file-size limit, the trace going to file (by BQX_TRACE, or standard error
// redirected to it).
int SizeLimitChild(const SizeCase& c, const std::string& where, bool toStderr, const fs::path& module,
                   const fs::path& file) {
  if (toStderr) {
    setenv("BQX_TRACE", "stderr", 1);
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return host::Fail("%s, %s: cannot open the file for standard error", where.c_str(), c.name);
    dup2(fd, STDERR_FILENO);
    close(fd);
  } else {
    setenv("BQX_TRACE", file.c_str(), 1);
  }
  struct rlimit limit {};
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = kFileSizeLimit;
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return host::Fail("cannot set the file-size limit");

  struct sigaction action {};
  action.sa_handler = c.disposition == Disposition::kHandler   ? &CountSizeSignal
                      : c.disposition == Disposition::kIgnored ? SIG_IGN
                                                               : SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(SIGXFSZ, &action, nullptr);
  sigset_t block;
  sigemptyset(&block);
  if (c.blocked) sigaddset(&block, SIGXFSZ);
  pthread_sigmask(SIG_BLOCK, &block, nullptr);
  RaisePending(c.pending, SIGXFSZ);
  struct sigaction before {};
  sigaction(SIGXFSZ, nullptr, &before);
  const unsigned long long mask = Mask();
  const unsigned long long pending = Pending();

  std::string problem;
  long long writesWhenFull = -1;
  long long writesAtEnd = -1;
  {
    LoadedModule loaded(module.string());
    if (!loaded.Ok()) return host::Fail("%s, %s: loading the module: %s", where.c_str(), c.name, loaded.error.c_str());
    if (loaded.create() != 1) problem = "Create did not give 1";
    // Each round traces a few kilobytes: the limit is reached in the first
    // rounds, and the last rounds are traced into a full file.
    constexpr int kRounds = 100;
    for (int round = 0; round < kRounds && problem.empty(); ++round) {
      if (round == kRounds / 2) writesWhenFull = WriteCalls();
      problem = host::CheckAnswers(loaded, true);
    }
    writesAtEnd = WriteCalls();
    loaded.destroy();
  }
  const char* what = c.name;
  const char* to = where.c_str();
  if (!problem.empty()) return host::Fail("%s, %s: %s", to, what, problem.c_str());
  struct stat info {};
  if (stat(file.c_str(), &info) != 0) return host::Fail("%s, %s: the file is gone", to, what);
  if (static_cast<rlim_t>(info.st_size) != kFileSizeLimit) {
    return host::Fail("%s, %s: the file holds %lld bytes, not the limit's %lld", to, what,
                      static_cast<long long>(info.st_size), static_cast<long long>(kFileSizeLimit));
  }
  struct sigaction after {};
  sigaction(SIGXFSZ, nullptr, &after);
  if (after.sa_handler != before.sa_handler || after.sa_flags != before.sa_flags) {
    return host::Fail("%s, %s: the SIGXFSZ disposition changed", to, what);
  }
  if (Mask() != mask) return host::Fail("%s, %s: the signal mask changed from %llx to %llx", to, what, mask, Mask());
  if (Pending() != pending) {
    return host::Fail("%s, %s: the pending signals changed from %llx to %llx", to, what, pending, Pending());
  }
  if (sizeSignals != 0) {
    return host::Fail("%s, %s: the host's SIGXFSZ handler ran %d times", to, what, static_cast<int>(sizeSignals));
  }
  if (writesWhenFull >= 0 && writesAtEnd != writesWhenFull) {
    return host::Fail("%s, %s: %lld more writes after the file was full", to, what, writesAtEnd - writesWhenFull);
  }
  // The host's own pending SIGXFSZ is delivered to it, once, when it unblocks.
  if (c.pending != HostPending::kNone) {
    sigset_t sizeOnly;
    sigemptyset(&sizeOnly);
    sigaddset(&sizeOnly, SIGXFSZ);
    pthread_sigmask(SIG_UNBLOCK, &sizeOnly, nullptr);
    if (sizeSignals != 1) {
      return host::Fail("%s, %s: the host's own pending SIGXFSZ reached it %d times", to, what,
                        static_cast<int>(sizeSignals));
    }
  }
  return 0;
}

int FileSizeLimit(const Layout& layout) {
  int failed = 0;
  for (const bool toStderr : {false, true}) {
    const std::string where = toStderr ? "standard error a regular file" : "BQX_TRACE a file";
    for (const SizeCase& c : kSizeCases) {
      const fs::path file = layout.dir.Path() / "trace.log";
      std::error_code ignored;
      fs::remove(file, ignored);
      std::fflush(stdout);
      const pid_t child = fork();
      if (child < 0) return host::Fail("fork failed");
      if (child == 0) {
        const int result = SizeLimitChild(c, where, toStderr, layout.configured, file);
        std::fflush(stdout);
        _exit(result);
      }
      int status = 0;
      waitpid(child, &status, 0);
      if (WIFSIGNALED(status)) {
        failed += host::Fail("%s, %s: the host was killed by signal %d (%s)", where.c_str(), c.name, WTERMSIG(status),
                             strsignal(WTERMSIG(status)));
      } else if (WEXITSTATUS(status) != 0) {
        ++failed;
      }
    }
  }
  return failed == 0 ? 0 : 1;
}

volatile sig_atomic_t alarms = 0;
void CountAlarm(int) { alarms = alarms + 1; }

int StuckPipe(const Layout& layout, bool withAlarm) {
  setenv("BQX_TRACE", "stderr", 1);
  host::Watchdog::Start();  // before the timer: the watchdog's thread takes no signal
  int fds[2];
  if (pipe(fds) != 0) return host::Fail("no pipe");
  host::Fd2Redirect redirect(fds[1]);
  const int flags = fcntl(STDERR_FILENO, F_GETFL);
  if (withAlarm) {
    struct sigaction action {};
    action.sa_handler = &CountAlarm;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked write returns EINTR
    sigaction(SIGALRM, &action, nullptr);
    const itimerval every100ms{{0, 100000}, {0, 100000}};
    setitimer(ITIMER_REAL, &every100ms, nullptr);
  }
  const SGeneratedRecord big = GenerateRecord(1, 200 << 10);
  LoadedModule module(layout.configured.string());
  if (!module.Ok()) return host::Fail("loading the module: %s", module.error.c_str());

  struct Call {
    const char* what;
    bool create;
  };
  const Call calls[] = {{"Create with a stuck standard error", true},
                        {"a lookup of a 200 KB record with a stuck standard error", false},
                        {"a second lookup with a stuck standard error", false}};
  for (const Call& call : calls) {
    host::Watchdog::Arm(call.what, 20);
    const double start = host::Now();
    const bool right = call.create ? module.create() == 1 : host::Ask(module, 1, big.text) == big.answer;
    const double took = host::Now() - start;
    host::Watchdog::Disarm();
    if (took > 5) return host::Fail("%s took %.1f s", call.what, took);
    if (!right) return host::Fail("%s gave a wrong result", call.what);
    if (fcntl(STDERR_FILENO, F_GETFL) != flags) return host::Fail("%s changed the flags of descriptor 2", call.what);
  }
  module.destroy();
  if (withAlarm) {
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    if (alarms == 0) return host::Fail("the host's timer never fired");
  }
  return 0;
}

enum class Fd2 { kNull, kBrokenPipe, kClosed };

struct ErrnoCase {
  const char* name;
  const char* trace;  // BQX_TRACE, or null for none
  Fd2 fd2;
  bool configured;
};

const ErrnoCase kErrnoCases[] = {
    {"no trace", nullptr, Fd2::kNull, true},
    {"trace to standard error", "stderr", Fd2::kNull, true},
    {"trace to /dev/full", "/dev/full", Fd2::kNull, true},
    {"trace to a file in a missing folder", "/nonexistent-bqx-folder/trace.log", Fd2::kNull, true},
    {"trace to a broken pipe, SIGPIPE ignored", "stderr", Fd2::kBrokenPipe, true},
    {"trace to a closed standard error", "stderr", Fd2::kClosed, true},
    {"no configuration", nullptr, Fd2::kNull, false},
    {"no configuration, trace to /dev/full", "/dev/full", Fd2::kNull, false},
};

constexpr int kSentinel = 12345;

// Runs every kind of exported call, errno set to the sentinel before each;
// "" or the first call after which errno was another value.
std::string CallsKeepErrno(const LoadedModule& module, bool configured) {
  std::string problem;
  auto check = [&problem](const std::string& what, auto call) {
    errno = kSentinel;
    call();
    const int after = errno;
    if (after != kSentinel && problem.empty()) {
      problem = "errno " + std::to_string(after) + " (" + std::strerror(after) + ") after " + what;
    }
  };
  int32_t created = -1;
  check("Create", [&] { created = module.create(); });
  if (created != (configured ? 1 : 0)) return "Create gave " + std::to_string(created);
  for (const host::Request& request : host::ExampleRequests()) {
    char out[64];
    int32_t outLen = sizeof out;
    bool found = false;
    check("a lookup of algorithm " + std::to_string(request.algoId), [&] {
      found = module.findEcuVariant(request.algoId, request.record.data(), static_cast<int32_t>(request.record.size()),
                                    out, &outLen);
    });
    if (found != (configured && !request.answer.empty())) return "a lookup gave a wrong result";
  }
  // Lookups the library turns down.
  const std::string& record = host::ExampleRequests()[0].record;
  const int32_t len = static_cast<int32_t>(record.size());
  char out[64];
  int32_t outLen = sizeof out;
  int32_t small = 2;
  int32_t zero = 0;
  check("a lookup without a record", [&] { module.findEcuVariant(1, nullptr, len, out, &outLen); });
  check("a lookup with a negative length", [&] { module.findEcuVariant(1, record.data(), -1, out, &outLen); });
  check("a lookup without an answer buffer", [&] { module.findEcuVariant(1, record.data(), len, nullptr, &outLen); });
  check("a lookup without outLen", [&] { module.findEcuVariant(1, record.data(), len, out, nullptr); });
  check("a lookup with a zero-sized buffer", [&] { module.findEcuVariant(1, record.data(), len, out, &zero); });
  check("a lookup with a buffer too small", [&] { module.findEcuVariant(1, record.data(), len, out, &small); });
  check("a lookup of a record cut short", [&] { module.findEcuVariant(1, record.data(), 5, out, &outLen); });
  check("Destroy", [&] { module.destroy(); });
  check("a second Destroy", [&] { module.destroy(); });
  outLen = sizeof out;
  check("a lookup after Destroy", [&] { module.findEcuVariant(1, record.data(), len, out, &outLen); });
  check("a Create after Destroy", [&] { module.create(); });
  check("the last Destroy", [&] { module.destroy(); });
  return problem;
}

int Errno(const Layout& layout) {
  int failed = 0;
  for (const ErrnoCase& c : kErrnoCases) {
    if (c.trace != nullptr) {
      setenv("BQX_TRACE", c.trace, 1);
    } else {
      unsetenv("BQX_TRACE");
    }
    // Standard error as the case wants it, for the whole session.
    int fds[2] = {-1, -1};
    int target = -1;
    struct sigaction ignore {};
    struct sigaction before {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &before);
    if (c.fd2 == Fd2::kBrokenPipe && pipe(fds) == 0) {
      close(fds[0]);
      target = fds[1];
    } else {
      target = open("/dev/null", O_WRONLY);
    }
    std::fflush(stderr);
    host::Fd2Redirect redirect(target);
    close(target);
    if (c.fd2 == Fd2::kClosed) close(STDERR_FILENO);

    std::string problem;
    {
      LoadedModule module((c.configured ? layout.configured : layout.unconfigured).string());
      problem = module.Ok() ? CallsKeepErrno(module, c.configured) : "loading the module: " + module.error;
    }
    redirect.Restore();
    sigaction(SIGPIPE, &before, nullptr);
    if (!problem.empty()) failed += host::Fail("%s: %s", c.name, problem.c_str());
  }
  return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  host::Args args;
  if (!host::ParseArgs(argc, argv, "broken_pipe|stuck_pipe|stuck_pipe_alarm|file_size_limit|errno", args)) return 2;
  host::ReportCrashes();
  const Layout layout(args);
  if (!layout.problem.empty()) return host::Fail("%s", layout.problem.c_str());
  if (args.mode == "broken_pipe") return BrokenPipe(layout);
  if (args.mode == "stuck_pipe") return StuckPipe(layout, false);
  if (args.mode == "stuck_pipe_alarm") return StuckPipe(layout, true);
  if (args.mode == "file_size_limit") return FileSizeLimit(layout);
  if (args.mode == "errno") return Errno(layout);
  return host::Fail("unknown mode %s", args.mode.c_str());
}
