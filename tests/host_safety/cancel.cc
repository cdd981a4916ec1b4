// A host that cancels (pthread_cancel) a thread of its own while that thread
// is inside a call of the library.
//
//   host_safety_cancel MODULE CONFIGURATION MODE
//
// MODE stuck_trace: the trace goes to standard error (BQX_TRACE=stderr),
//   which is a pipe filled to the brim that nobody reads; the thread is
//   blocked in a trace write of its lookup.
// MODE computing: no trace; the thread is computing lookups of a big record.
// MODE traced_file: the same with the trace going to a file (/dev/null).
// MODE create: no trace; the thread destroys and creates in turn.
//
// Each of several cancellations, at another moment, must end the thread
// cleanly (once it is sent, the thread makes no call beyond the one it is
// in, so that the join waits for one call, not for the rest of its work): pthread_join gives PTHREAD_CANCELED or the
// thread finished with right answers; the process is not aborted. Afterwards another thread's Create, lookups and
// Destroy must work and give the right answers within a few seconds: a lock left held by the cancelled thread shows as
// a hang.

#include <fcntl.h>
#include <pthread.h>
#include <stdlib.h>

#include <atomic>
#include <string>
#include <thread>

#include "host.h"
#include "support/record_generator.h"

namespace {

enum class Work { kOneLookup, kBigLookups, kDestroyCreate };

struct Mode {
  const char* name;
  const char* trace;  // BQX_TRACE, or null for none
  Work work;
  bool stuckPipe;    // standard error a full pipe nobody reads
  long delaysMs[4];  // when to cancel, after the thread entered its calls
};

const Mode kModes[] = {
    {"stuck_trace", "stderr", Work::kOneLookup, true, {0, 20, 200, 600}},
    {"computing", nullptr, Work::kBigLookups, false, {0, 2, 15, 60}},
    {"traced_file", "/dev/null", Work::kBigLookups, false, {0, 2, 15, 60}},
    {"create", nullptr, Work::kDestroyCreate, false, {0, 1, 3, 10}},
};

struct Victim {
  const LoadedModule* module;
  Work work;
  const host::Request* big;
  std::atomic<bool> entered{false};
  // Set once the cancellation has been sent: the thread goes on no further
  // than the end of the call it is in, so that the join waits for one call.
  std::atomic<bool> cancelSent{false};
  const char* problem = nullptr;  // set by the thread when it finished with a wrong result
};

// The thread to be cancelled. No cancellation point of its own between the
// calls: the cancellation, if it acts, acts inside the library.
void* RunVictim(void* context) {
  Victim& victim = *static_cast<Victim*>(context);
  const host::Request& example = host::ExampleRequests()[0];
  victim.entered = true;
  switch (victim.work) {
    case Work::kOneLookup:
      if (host::Ask(*victim.module, example.algoId, example.record) != example.answer) {
        victim.problem = "its lookup returned a wrong answer";
      }
      break;
    case Work::kBigLookups:
      for (int i = 0; i < 10 && victim.problem == nullptr && !victim.cancelSent; ++i) {
        if (host::Ask(*victim.module, victim.big->algoId, victim.big->record) != victim.big->answer) {
          victim.problem = "a lookup of the big record returned a wrong answer";
        }
      }
      break;
    case Work::kDestroyCreate:
      for (int i = 0; i < 200 && victim.problem == nullptr && !victim.cancelSent; ++i) {
        victim.module->destroy();
        if (victim.module->create() != 1) victim.problem = "a Create did not give 1";
      }
      break;
  }
  return nullptr;
}

// Another thread uses the library from start to end; "" or what went wrong.
std::string UseFromAnotherThread(const LoadedModule& module) {
  std::string problem;
  std::thread user([&] {
    if (module.create() != 1) {
      problem = "Create did not give 1";
    } else if (std::string wrong = host::CheckAnswers(module, true); !wrong.empty()) {
      problem = wrong;
    } else {
      module.destroy();
      problem = host::CheckAnswers(module, false);
      if (problem.empty() && module.create() != 1) problem = "Create after Destroy did not give 1";
      if (problem.empty()) problem = host::CheckAnswers(module, true);
    }
  });
  user.join();
  return problem;
}

// A pipe as standard error, filled until it takes no more, its reader kept
// open and never read.
struct FullPipe {
  int fds[2] = {-1, -1};
  bool Open() {
    if (pipe(fds) != 0) return false;
    const int flags = fcntl(fds[1], F_GETFL);
    fcntl(fds[1], F_SETFL, flags | O_NONBLOCK);
    const std::string chunk(4096, 'x');
    while (write(fds[1], chunk.data(), chunk.size()) > 0) {
    }
    fcntl(fds[1], F_SETFL, flags);
    return true;
  }
  ~FullPipe() {
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
  }
};

int Run(const Mode& mode, const host::Args& args) {
  if (mode.trace != nullptr) {
    setenv("BQX_TRACE", mode.trace, 1);
  } else {
    unsetenv("BQX_TRACE");
  }
  const host::CModuleCopy copy(args.module, args.configuration);
  if (!copy.Problem().empty()) return host::Fail("%s", copy.Problem().c_str());
  LoadedModule module(copy.Module().string());
  if (!module.Ok()) return host::Fail("loading the module: %s", module.error.c_str());
  if (module.create() != 1) return host::Fail("Create did not give 1 with the example configuration");

  const SGeneratedRecord generated = GenerateRecord(11, 2 << 20);
  const host::Request big{11, generated.text, generated.answer};
  int failed = 0;
  for (long delayMs : mode.delaysMs) {
    const std::string when = std::string(mode.name) + ", cancelled " + std::to_string(delayMs) + " ms in";
    // Without the trace asked for, whatever still reaches standard error is
    // not worth the log; with the stuck pipe, that pipe is standard error.
    FullPipe stuck;
    const int null = open("/dev/null", O_WRONLY);
    if (mode.stuckPipe && !stuck.Open()) return host::Fail("no pipe");
    host::Fd2Redirect redirect(mode.stuckPipe ? stuck.fds[1] : null);
    close(null);

    Victim victim{&module, mode.work, &big};
    pthread_t thread;
    if (pthread_create(&thread, nullptr, &RunVictim, &victim) != 0) return host::Fail("no thread");
    while (!victim.entered) host::SleepMs(1);
    host::SleepMs(delayMs);
    host::Step() = when.c_str();
    pthread_cancel(thread);
    victim.cancelSent = true;
    const std::string joining = "joining the thread (" + when + ")";
    host::Watchdog::Arm(joining.c_str(), 15);
    void* result = nullptr;
    pthread_join(thread, &result);
    host::Watchdog::Disarm();
    redirect.Restore();

    if (result != PTHREAD_CANCELED && victim.problem != nullptr) {
      failed += host::Fail("%s: the thread finished, but %s", when.c_str(), victim.problem);
    }
    const std::string after = "Create, lookups and Destroy on another thread after " + when;
    host::Watchdog::Arm(after.c_str(), 15);
    if (std::string problem = UseFromAnotherThread(module); !problem.empty()) {
      return host::Fail("%s: %s", after.c_str(), problem.c_str());
    }
    host::Watchdog::Disarm();
  }
  return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  host::Args args;
  if (!host::ParseArgs(argc, argv, "stuck_trace|computing|traced_file|create", args)) return 2;
  host::ReportCrashes();
  for (const Mode& mode : kModes) {
    if (args.mode == mode.name) return Run(mode, args);
  }
  return host::Fail("unknown mode %s", args.mode.c_str());
}
