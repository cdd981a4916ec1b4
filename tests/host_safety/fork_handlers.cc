// A host whose own fork handlers hold what a thread inside the module needs,
// forking while another of its threads destroys and creates in a loop.
//
//   host_safety_fork_handlers MODULE CONFIGURATION MODE
//
// MODE allocator: the host's allocator (malloc and its family, around the C
//   library's own) takes a lock of its own for each call and, to be safe
//   across a fork, takes it in a fork handler that the host registers after
//   loading the module (so it runs before the module's), giving it back
//   after the fork. A Create or Destroy inside at the fork waits in malloc or
//   free for that lock. Built only where the host may replace malloc (not
//   with the sanitizers).
// MODE host_lock: the host holds a lock of its own around each
//   Destroy/Create cycle, and its fork handler, registered before the module
//   is loaded (so it runs after the module's), takes that lock.
//
// The main thread forks many times. Every fork must return (a watchdog ends
// the host with a line when one does not), and each child, the only thread
// left, calls Create and every example lookup and must get the serial
// answers (a child that hangs dies of SIGALRM). Exit status 0 when all did.

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>

#include "host.h"

namespace {

// Taken by the host around its own work: the allocator's calls, or each
// Destroy/Create cycle.
pthread_mutex_t hostLock = PTHREAD_MUTEX_INITIALIZER;

void TakeHostLock() { pthread_mutex_lock(&hostLock); }
void GiveHostLockBack() { pthread_mutex_unlock(&hostLock); }
void HostLockInChild() { pthread_mutex_init(&hostLock, nullptr); }

}  // namespace

#ifdef BQX_WRAP_MALLOC
// The C library's own allocator, under its internal names.
extern "C" {
void* __libc_malloc(size_t size);
void __libc_free(void* block);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

std::atomic<bool> locking{false};  // from the start of the allocator's test on

template <typename Call>
auto Locked(Call call) {
  if (!locking.load(std::memory_order_relaxed)) return call();
  pthread_mutex_lock(&hostLock);
  auto result = call();
  pthread_mutex_unlock(&hostLock);
  return result;
}

}  // namespace

extern "C" {
__attribute__((visibility("default"))) void* malloc(size_t size) {
  return Locked([=] { return __libc_malloc(size); });
}
__attribute__((visibility("default"))) void free(void* block) {
  Locked([=] {
    __libc_free(block);
    return 0;
  });
}
__attribute__((visibility("default"))) void* calloc(size_t count, size_t size) {
  return Locked([=] { return __libc_calloc(count, size); });
}
__attribute__((visibility("default"))) void* realloc(void* block, size_t size) {
  return Locked([=] { return __libc_realloc(block, size); });
}
__attribute__((visibility("default"))) void* memalign(size_t alignment, size_t size) {
  return Locked([=] { return __libc_memalign(alignment, size); });
}
__attribute__((visibility("default"))) void* aligned_alloc(size_t alignment, size_t size) {
  return Locked([=] { return __libc_memalign(alignment, size); });
}
__attribute__((visibility("default"))) int posix_memalign(void** out, size_t alignment, size_t size) {
  void* block = Locked([=] { return __libc_memalign(alignment, size); });
  if (block == nullptr) return ENOMEM;
  *out = block;
  return 0;
}
}
#endif

namespace {

constexpr int kForks = 40;

int Child(const LoadedModule& module) {
  alarm(10);  // a child that hangs dies of SIGALRM
  if (module.create() != 1) return host::Fail("in the child, Create did not give 1");
  const std::string problem = host::CheckAnswers(module, true);
  if (!problem.empty()) return host::Fail("in the child: %s", problem.c_str());
  return 0;
}

int Run(const host::Args& args) {
  const bool allocator = args.mode == "allocator";
  if (!allocator && args.mode != "host_lock") return host::Fail("unknown mode %s", args.mode.c_str());
#ifndef BQX_WRAP_MALLOC
  if (allocator) return host::Fail("this host was built without an allocator of its own");
#endif
  const host::CModuleCopy copy(args.module, args.configuration);
  if (!copy.Problem().empty()) return host::Fail("%s", copy.Problem().c_str());
  unsetenv("BQX_TRACE");
  if (!allocator) pthread_atfork(&TakeHostLock, &GiveHostLockBack, &HostLockInChild);
  LoadedModule module(copy.Module().string());
  if (!module.Ok()) return host::Fail("loading the module: %s", module.error.c_str());
  if (allocator) pthread_atfork(&TakeHostLock, &GiveHostLockBack, &HostLockInChild);
  if (module.create() != 1) return host::Fail("Create did not give 1");
  host::Watchdog::Start();
#ifdef BQX_WRAP_MALLOC
  locking = allocator;
#endif

  std::atomic<bool> stop{false};
  std::atomic<long> cycles{0};
  std::atomic<bool> wrong{false};
  std::thread changer([&] {
    while (!stop) {
      if (!allocator) TakeHostLock();
      module.destroy();
      if (module.create() != 1) wrong = true;
      if (!allocator) GiveHostLockBack();
      ++cycles;
    }
  });
  while (cycles == 0) host::SleepMs(1);

  int failed = 0;
  for (int i = 0; i < kForks && failed == 0; ++i) {
    host::SleepMs(1 + i % 3);
    std::fflush(stdout);
    host::Watchdog::Arm("a fork beside the host's own fork handlers", 20);
    const pid_t child = fork();
    host::Watchdog::Disarm();
    if (child < 0) {
      failed = host::Fail("fork failed");
      break;
    }
    if (child == 0) _exit(Child(module));
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
      failed = host::Fail("child %d of %d %s", i + 1, kForks,
                          WTERMSIG(status) == SIGALRM ? "hung inside the library" : strsignal(WTERMSIG(status)));
    } else if (WEXITSTATUS(status) != 0) {
      failed = 1;  // the child said what
    }
  }
  stop = true;
  changer.join();
  if (failed != 0) return failed;
  if (wrong) return host::Fail("a Create in the parent's loop did not give 1");
  const std::string problem = host::CheckAnswers(module, true);
  if (!problem.empty()) return host::Fail("in the parent after the forks: %s", problem.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  host::Args args;
  if (!host::ParseArgs(argc, argv, "allocator|host_lock", args)) return 2;
  host::ReportCrashes();
  return Run(args);
}
