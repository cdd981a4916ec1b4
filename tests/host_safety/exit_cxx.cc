// A C++ host that calls the library while its process exits.
//
//   host_safety_exit MODULE MODE
//
// MODE global_before: a global object, constructed before the module is
//   loaded, makes the exit calls (exit_calls.h) in its destructor and then
//   unloads the module; it is destroyed after the module's own teardown.
// MODE global_after: the same from a function-local static constructed after
//   the first Create, so destroyed before whatever Create set up.
// MODE thread_lookup, thread_create: main returns while a worker thread is
//   inside a call (lookups of a big record, or Destroy and Create in turn).
//   In each of several child processes main returns after another delay;
//   every one must end with exit status 0.
// The module is loaded where it was built, with its configuration beside it.

#include <pthread.h>
#include <fcntl.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "exit_calls.h"
#include "host.h"
#include "support/record_generator.h"

namespace {

// Makes the exit calls in its destructor, when armed, then unloads.
class ExitCaller {
 public:
  ExitCaller() = default;
  ~ExitCaller() {
    if (!armed) return;
    bqx_exit_calls(&module, where);
    if (dlclose(module.handle) != 0) bqx_exit_fail(where, "dlclose failed");
  }
  ExitCaller(const ExitCaller&) = delete;
  ExitCaller& operator=(const ExitCaller&) = delete;

  void Arm(const BqxExitHost& loaded, const char* name) {
    module = loaded;
    where = name;
    armed = true;
  }

 private:
  BqxExitHost module{};
  const char* where = "";
  bool armed = false;
};

ExitCaller earlyCaller;  // constructed before main, so destroyed after all the module set up

int ExitFromDestructor(const char* path, bool early) {
  BqxExitHost module{};
  if (bqx_exit_load(&module, path) != 0) return 1;
  if (module.create() != 1) return host::Fail("Create did not give 1 with the example configuration");
  if (bqx_exit_ask(&module) != 1) return host::Fail("the lookup before exit did not give its answer");
  host::Step() =
      early ? "the exit calls of a global object's destructor" : "the exit calls of a static object's destructor";
  if (early) {
    earlyCaller.Arm(module, "destructor of a global object made before the module was loaded");
  } else {
    static ExitCaller lateCaller;
    lateCaller.Arm(module, "destructor of a static object made after Create");
  }
  std::fflush(stdout);
  return 0;
}

// What the worker of a child process does until the process ends.
struct Worker {
  BqxExitHost module;
  bool createDestroy;  // Destroy and Create in turn; otherwise the big lookup
  const host::Request* big;
  std::atomic<bool> inside{false};
};

void* Work(void* context) {
  Worker& worker = *static_cast<Worker*>(context);
  std::vector<char> out(256);
  for (;;) {
    worker.inside = true;
    if (worker.createDestroy) {
      worker.module.destroy();
      worker.module.create();
      continue;
    }
    int32_t outLen = static_cast<int32_t>(out.size());
    const std::string& record = worker.big->record;
    if (worker.module.find(worker.big->algoId, record.data(), static_cast<int32_t>(record.size()), out.data(),
                           &outLen) &&
        std::string(out.data(), static_cast<size_t>(outLen)) != worker.big->answer) {
      host::RawSay({"a lookup of the big record at exit gave a wrong answer"});
      _exit(1);
    }
  }
  return nullptr;
}

// The child: loads, creates, starts the worker, and gives main the exit
// status to return delayMs after the worker entered its first call. What the
// worker uses lives on the heap: main's return unwinds the frames below it.
int ExitWithWorker(const char* path, bool createDestroy, const host::Request& big, long delayMs) {
  // The trace of megabyte records would flood the log.
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, STDERR_FILENO);
  Worker* worker = new Worker{};
  if (bqx_exit_load(&worker->module, path) != 0) return 1;
  if (worker->module.create() != 1) return host::Fail("Create did not give 1 with the example configuration");
  worker->createDestroy = createDestroy;
  worker->big = new host::Request(big);
  pthread_t thread;
  if (pthread_create(&thread, nullptr, &Work, worker) != 0) return host::Fail("no thread");
  while (!worker->inside) host::SleepMs(1);
  host::SleepMs(delayMs);
  host::Step() = "the exit of a process whose worker thread is inside a call";
  return 0;
}

// In the parent, 0 or 1 for main to return; in a child, the child's.
int ExitWhileInside(const char* path, bool createDestroy) {
  // Records of about 2 MB: a lookup takes long enough to be caught in it.
  const SGeneratedRecord generated = GenerateRecord(11, 2 << 20);
  const host::Request big{11, generated.text, generated.answer};
  int failed = 0;
  for (long delayMs : {0L, 5L, 30L, 120L, 400L}) {
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) return host::Fail("fork failed");
    if (child == 0) return ExitWithWorker(path, createDestroy, big, delayMs);
    int status = 0;
    const double due = host::Now() + 10;
    pid_t done = 0;
    while ((done = waitpid(child, &status, WNOHANG)) == 0 && host::Now() < due) host::SleepMs(10);
    if (done == 0) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      failed += host::Fail("main returned %ld ms into the call: the process did not end within 10 s", delayMs);
    } else if (WIFSIGNALED(status)) {
      failed += host::Fail("main returned %ld ms into the call: the process was killed by signal %d (%s)", delayMs,
                           WTERMSIG(status), strsignal(WTERMSIG(status)));
    } else if (WEXITSTATUS(status) != 0) {
      failed += host::Fail("main returned %ld ms into the call: exit status %d", delayMs, WEXITSTATUS(status));
    }
  }
  return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  host::ReportCrashes();
  const std::string mode = argc == 3 ? argv[2] : "";
  if (mode == "global_before" || mode == "global_after") {
    return ExitFromDestructor(argv[1], mode == "global_before");
  }
  if (mode == "thread_lookup" || mode == "thread_create") {
    return ExitWhileInside(argv[1], mode == "thread_create");
  }
  std::printf("usage: %s MODULE global_before|global_after|thread_lookup|thread_create\n", argv[0]);
  return 2;
}
