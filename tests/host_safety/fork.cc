// A threaded host that forks while another of its threads is inside the
// library: the child must be able to use the library at once, and the parent
// must go on unharmed.
//
//   host_safety_fork MODULE CONFIGURATION MODE
//
// MODE lookup: a thread looks up large records in a loop.
// MODE create: a thread destroys and creates in a loop.
// MODE trace: a thread looks up large records in a loop with the trace on,
//   into a file, so that it is nearly always writing the trace.
//
// First, before the thread starts, a child forked with no call inside must
// look up at once with the parent's configuration. Then, while the thread
// runs, the main thread forks many times. Each child, the only thread
// left, calls Create, every example lookup, Destroy and Create again, and
// must get the serial answers within a few seconds; a child that hangs is
// killed and reported. Exit status 0 when every child and the parent's own
// thread got the right answers.

#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <string>
#include <thread>

#include "host.h"
#include "support/record_generator.h"

namespace {

namespace fs = host::fs;

constexpr int kForks = 20;

// GCC's AddressSanitizer runtime does not hold its allocator across a fork:
// a child forked while another thread is inside malloc or free hangs there,
// in the runtime, whatever the library does. In that build the busy thread
// stops between two calls for each fork; elsewhere it is forked wherever it
// is, inside the library or not.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPauseForFork = true;
#else
constexpr bool kPauseForFork = false;
#endif

// The child's session; exit status 0 when right. A child forked while no
// call was inside (inherited) looks up with the parent's configuration at
// once.
int Child(const LoadedModule& module, bool inherited) {
  alarm(10);  // a child that hangs dies of SIGALRM
  if (inherited) {
    const std::string problem = host::CheckAnswers(module, true);
    if (!problem.empty()) return host::Fail("in a child forked with no call inside: %s", problem.c_str());
  }
  if (module.create() != 1) return host::Fail("in the child, Create did not give 1");
  std::string problem = host::CheckAnswers(module, true);
  if (!problem.empty()) return host::Fail("in the child: %s", problem.c_str());
  module.destroy();
  if (!host::CheckAnswers(module, false).empty()) return host::Fail("in the child, answers after Destroy");
  if (module.create() != 1) return host::Fail("in the child, the second Create did not give 1");
  problem = host::CheckAnswers(module, true);
  if (!problem.empty()) return host::Fail("in the child, after the second Create: %s", problem.c_str());
  return 0;
}

// Forks a child that runs Child and waits for it; 0 when it was right.
int ForkChild(const LoadedModule& module, bool inherited, const std::string& which) {
  std::fflush(stdout);
  const pid_t child = fork();
  if (child < 0) return host::Fail("fork failed");
  if (child == 0) _exit(Child(module, inherited));
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) {
    return host::Fail("%s %s", which.c_str(),
                      WTERMSIG(status) == SIGALRM ? "hung inside the library" : strsignal(WTERMSIG(status)));
  }
  return WEXITSTATUS(status);  // the child said what
}

int Run(const host::Args& args) {
  const host::CModuleCopy copy(args.module, args.configuration);
  if (!copy.Problem().empty()) return host::Fail("%s", copy.Problem().c_str());
  if (args.mode == "trace") {
    setenv("BQX_TRACE", (copy.Scratch() / "trace.log").c_str(), 1);
  } else {
    unsetenv("BQX_TRACE");
  }
  LoadedModule module(copy.Module().string());
  if (!module.Ok()) return host::Fail("loading the module: %s", module.error.c_str());
  if (module.create() != 1) return host::Fail("Create did not give 1");
  if (int failed = ForkChild(module, true, "the child forked with no call inside"); failed != 0) return failed;

  const SGeneratedRecord big = GenerateRecord(1, 256 << 10);
  std::atomic<bool> stop{false};
  std::atomic<long> rounds{0};
  std::string threadProblem;
  std::atomic<bool> pause{false};
  std::atomic<bool> paused{false};
  std::thread busy([&] {
    while (!stop) {
      if (pause) {
        paused = true;
        while (pause) std::this_thread::yield();
        paused = false;
        continue;
      }
      if (args.mode == "create") {
        module.destroy();
        if (module.create() != 1 && threadProblem.empty()) threadProblem = "Create in the parent did not give 1";
      } else if (host::Ask(module, 1, big.text) != big.answer && threadProblem.empty()) {
        threadProblem = "a lookup in the parent got a wrong answer";
      }
      ++rounds;
    }
  });
  while (rounds == 0) host::SleepMs(1);

  int failed = 0;
  for (int i = 0; i < kForks && failed == 0; ++i) {
    host::SleepMs(5 + i % 7);
    if (kPauseForFork) {
      pause = true;
      while (!paused) std::this_thread::yield();
    }
    failed = ForkChild(module, false, "child " + std::to_string(i + 1) + " of " + std::to_string(kForks));
    pause = false;
  }
  stop = true;
  busy.join();
  if (failed != 0) return failed;
  if (!threadProblem.empty()) return host::Fail("%s", threadProblem.c_str());
  // The parent goes on as before.
  const std::string problem = host::CheckAnswers(module, true);
  if (!problem.empty()) return host::Fail("in the parent after the forks: %s", problem.c_str());
  module.destroy();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  host::Args args;
  if (!host::ParseArgs(argc, argv, "lookup|create|trace", args)) return 2;
  host::ReportCrashes();
  return Run(args);
}
