// A host that counts the module's sleeps as it is unloaded or the process
// ends: nanosleep and clock_nanosleep of the process are this host's own
// (exported, so that the module's calls bind to them) and count each call
// before they sleep.
//
//   host_safety_unload_wait MODULE CONFIGURATION MODE
//
// MODE dlclose: the one thread loads the module, calls Create, every example
//   lookup and Destroy, and unloads it: every call has returned, so the
//   unload must not sleep.
// MODE exit: the same in a child process that ends with exit() and leaves
//   the module loaded: its teardown at the exit must not sleep either (the
//   child's sleeps reach the host through a pipe).
// MODE other_thread: another thread has made a lookup and is still there,
//   outside the module, when the unload comes: its call may still be on its
//   way out, and the unload waits for it (this shows that the count sees the
//   module's sleeps).
//
// Exit status 0 when the unload slept as expected.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "host.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<int> sleeps{0};
int sleepPipe = -1;  // where a child tells of its sleeps, one byte each

void Slept() {
  if (!counting) return;
  ++sleeps;
  if (sleepPipe >= 0) {
    const ssize_t ignored = ::write(sleepPipe, "s", 1);
    (void)ignored;
  }
}

}  // namespace

extern "C" {
__attribute__((visibility("default"))) int nanosleep(const struct timespec* pause, struct timespec* left) {
  Slept();
  return static_cast<int>(syscall(SYS_nanosleep, pause, left));
}
__attribute__((visibility("default"))) int clock_nanosleep(clockid_t clock, int flags, const struct timespec* pause,
                                                           struct timespec* left) {
  Slept();
  return syscall(SYS_clock_nanosleep, clock, flags, pause, left) == 0 ? 0 : errno;
}
}

namespace {

// Loads the module, makes every kind of call, and gives the handle; null
// after saying what went wrong.
void* LoadAndCall(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    host::Fail("loading the module: %s", dlerror());
    return nullptr;
  }
  LoadedModule calls(path);  // a second reference, for the function pointers
  if (!calls.Ok() || calls.create() != 1) {
    host::Fail("Create did not give 1");
    return nullptr;
  }
  const std::string problem = host::CheckAnswers(calls, true);
  if (!problem.empty()) {
    host::Fail("%s", problem.c_str());
    return nullptr;
  }
  calls.destroy();
  return handle;
}

int Unload(const std::string& path) {
  void* handle = LoadAndCall(path);
  if (handle == nullptr) return 1;
  counting = true;
  dlclose(handle);
  counting = false;
  return sleeps == 0 ? 0 : host::Fail("the unload slept %d times after every call had returned", sleeps.load());
}

int Exit(const std::string& path) {
  int fds[2];
  if (pipe(fds) != 0) return host::Fail("no pipe");
  std::fflush(stdout);
  const pid_t child = fork();
  if (child < 0) return host::Fail("fork failed");
  if (child == 0) {
    close(fds[0]);
    sleepPipe = fds[1];
    if (LoadAndCall(path) == nullptr) _exit(1);
    counting = true;
    std::exit(0);
  }
  close(fds[1]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int slept = 0;
  char byte;
  while (read(fds[0], &byte, 1) == 1) ++slept;
  close(fds[0]);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return host::Fail("the child did not end well");
  return slept == 0 ? 0 : host::Fail("the teardown at exit slept %d times after every call had returned", slept);
}

int OtherThread(const std::string& path) {
  void* handle = LoadAndCall(path);
  if (handle == nullptr) return 1;
  auto findEcuVariant = reinterpret_cast<BqxFindEcuVariantFn>(dlsym(handle, BQX_FIND_ECU_VARIANT_NAME));
  std::mutex mutex;
  std::condition_variable changed;
  bool called = false;
  bool done = false;
  std::thread other([&] {
    char out[64];
    int32_t outLen = sizeof out;
    findEcuVariant(3, "0|1|5|X|0", 9, out, &outLen);
    std::unique_lock<std::mutex> lock(mutex);
    called = true;
    changed.notify_all();
    changed.wait(lock, [&] { return done; });
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return called; });
  }
  counting = true;
  dlclose(handle);
  counting = false;
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    changed.notify_all();
  }
  other.join();
  return sleeps > 0 ? 0 : host::Fail("the unload did not wait for another thread's call");
}

}  // namespace

int main(int argc, char** argv) {
  host::Args args;
  if (!host::ParseArgs(argc, argv, "dlclose|exit|other_thread", args)) return 2;
  host::ReportCrashes();
  const host::CModuleCopy copy(args.module, args.configuration);
  if (!copy.Problem().empty()) return host::Fail("%s", copy.Problem().c_str());
  unsetenv("BQX_TRACE");
  const std::string path = copy.Module().string();
  if (args.mode == "dlclose") return Unload(path);
  if (args.mode == "exit") return Exit(path);
  if (args.mode == "other_thread") return OtherThread(path);
  return host::Fail("unknown mode %s", args.mode.c_str());
}
