#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/module_events.h"
#include "platform/platform.h"

// Defined where the module carries its own C++ runtime
// (platform_linux_glibc.cc): gives back what that runtime holds.
extern "C" void bqx_release_runtime(void) __attribute__((weak, visibility("hidden")));

namespace bqx::platform {
namespace {

// Any address inside this module will do; this function's own is at hand.
void AnchorInThisModule() {}

// The module's path, taken as it loads: the loader's name for it, and when
// the host loaded it by a relative path, that path joined to the current
// folder of that moment (the host may change folder at any time after).
// Asking the loader later would take the loader's lock, which an unload in
// another thread holds while it waits for the calls inside. Empty when it
// could not be told or did not fit; inProgramAtLoad when this code is linked
// into the program itself. Written only while the module loads.
char pathAtLoad[PATH_MAX + 1];
bool inProgramAtLoad = false;

// The threads that may be running the module's code for a call, in two
// counts: in the low half those inside an exported call (from the first to
// the last statement of its CHostCallState); in the high half those whose
// last call has ended and that have made none since. Each of the latter may
// still be on its way out (the last instructions of the call's return), or
// long gone: nothing tells which. This thread's calls (more than one where a
// signal handler called in again), and whether it is one of the latter.
// Plain data: valid until the module's memory goes; the thread-local ones in
// the static TLS block (the build's TLS model), so that reading them never
// takes the loader's lock.
std::atomic<uint64_t> callers{0};
constexpr uint64_t kLeftCall = uint64_t{1} << 32;
constexpr uint64_t kInsideMask = kLeftCall - 1;
thread_local int callDepth = 0;
thread_local bool leftCall = false;

uint64_t ThreadsInside() { return callers.load(std::memory_order_acquire) & kInsideMask; }

// How long the unload waits for the calls inside: longer than any call on a
// record the host may reasonably pass, short enough not to hang an exit.
constexpr long kUnloadWaitMilliseconds = 30000;

// The device number class of /dev/null, /dev/zero and /dev/full.
constexpr unsigned kMemoryDevices = 1;

// The name the loader keeps for the module holding this code: the path the
// host gave it (or the one the library search built). Empty with inProgram
// set when this code is linked into the program itself.
bool LoaderName(const char*& name, bool& inProgram) {
  Dl_info info;
  struct link_map* map = nullptr;
  if (dladdr1(reinterpret_cast<const void*>(&AnchorInThisModule), &info, reinterpret_cast<void**>(&map),
              RTLD_DL_LINKMAP) == 0 ||
      map == nullptr) {
    return false;
  }
  inProgram = map->l_name == nullptr || map->l_name[0] == '\0';
  name = inProgram ? "" : map->l_name;
  return true;
}

// Joins the current folder and a relative path into pathAtLoad.
void RememberPathAtLoad() {
  const char* name = nullptr;
  pathAtLoad[0] = '\0';
  if (!LoaderName(name, inProgramAtLoad) || inProgramAtLoad) return;
  if (name[0] == '/') {
    const size_t length = std::strlen(name);
    if (length < sizeof pathAtLoad) std::memcpy(pathAtLoad, name, length + 1);
    return;
  }
  if (getcwd(pathAtLoad, sizeof pathAtLoad) == nullptr || pathAtLoad[0] != '/') {
    pathAtLoad[0] = '\0';
    return;
  }
  const size_t folder = std::strlen(pathAtLoad);
  const size_t length = std::strlen(name);
  const bool slash = pathAtLoad[folder - 1] != '/';
  if (folder + (slash ? 1 : 0) + length >= sizeof pathAtLoad) {
    pathAtLoad[0] = '\0';
    return;
  }
  if (slash) pathAtLoad[folder] = '/';
  std::memcpy(pathAtLoad + folder + (slash ? 1 : 0), name, length + 1);
}

std::string ProgramPath() {
  std::string buffer(PATH_MAX, '\0');
  for (;;) {
    const ssize_t size = readlink("/proc/self/exe", &buffer[0], buffer.size());
    if (size <= 0 || buffer[0] != '/') return std::string();
    if (static_cast<size_t>(size) < buffer.size()) {
      buffer.resize(static_cast<size_t>(size));
      return buffer;
    }
    buffer.assign(buffer.size() * 2, '\0');
  }
}

long MillisecondsSince(const struct timespec& start) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

// Tells in pending whether signal is pending for this thread alone (not for
// the whole process), as the kernel shows it in /proc; false where that
// cannot be read.
bool PendingForThisThread(int signal, bool& pending) {
  char path[64];
  int fd = open("/proc/thread-self/status", O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    std::snprintf(path, sizeof path, "/proc/self/task/%ld/status", static_cast<long>(syscall(SYS_gettid)));
    fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  }
  if (fd < 0) return false;
  char text[4096];
  size_t used = 0;
  for (;;) {
    const ssize_t got = read(fd, text + used, sizeof text - 1 - used);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    used += static_cast<size_t>(got);
    if (used == sizeof text - 1) break;
  }
  close(fd);
  text[used] = '\0';
  // "SigPnd:\t" and 16 hexadecimal digits, signal 1 the lowest bit.
  const char* line = std::strstr(text, "\nSigPnd:");
  if (line == nullptr || signal < 1 || signal > 64) return false;
  const char* digit = line + 8;
  while (*digit == '\t' || *digit == ' ') ++digit;
  unsigned long long bits = 0;
  int digits = 0;
  for (; digits < 16; ++digits, ++digit) {
    const char c = *digit;
    const int value = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (value < 0) break;
    bits = bits << 4 | static_cast<unsigned>(value);
  }
  if (digits == 0) return false;
  pending = ((bits >> (signal - 1)) & 1) != 0;
  return true;
}

// Keeps a signal that a write of ours raises (SIGPIPE from a widowed pipe,
// SIGXFSZ from a file at the process's file-size limit) from reaching the
// host: the signal is blocked in this thread while the object lives, and one
// raised here is taken back before the host's mask returns. The kernel raises
// it for the writing thread alone, so a signal already pending for this
// thread when the object was made absorbs ours (the host's is left to it),
// and one pending for the whole process stays apart from ours (taking one
// back takes this thread's first). A signal of 0 holds nothing.
class CSignalHold {
 public:
  explicit CSignalHold(int signal) {
    sigemptyset(&only);
    sigemptyset(&previous);
    if (signal == 0) return;
    sigaddset(&only, signal);
    sigset_t pending;
    sigemptyset(&pending);
    if (sigpending(&pending) == 0 && sigismember(&pending, signal) == 1) {
      // Where it cannot be told whose the pending one is, it is taken for
      // this thread's: a signal of the host's is never taken away.
      bool forThread = true;
      alreadyPending = !PendingForThisThread(signal, forThread) || forThread;
    }
    blocked = pthread_sigmask(SIG_BLOCK, &only, &previous) == 0;
  }
  ~CSignalHold() {
    if (raised && !alreadyPending && blocked) {
      const struct timespec none = {0, 0};
      while (sigtimedwait(&only, nullptr, &none) < 0 && errno == EINTR) {
      }
    }
    if (blocked) pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
  CSignalHold(const CSignalHold&) = delete;
  CSignalHold& operator=(const CSignalHold&) = delete;

  void Raised() { raised = true; }

 private:
  sigset_t only;
  sigset_t previous;
  bool alreadyPending = false;
  bool blocked = false;
  bool raised = false;
};

class CFileCloser {
 public:
  explicit CFileCloser(int fd) : fd(fd) {}
  ~CFileCloser() {
    if (fd >= 0) close(fd);
  }
  CFileCloser(const CFileCloser&) = delete;
  CFileCloser& operator=(const CFileCloser&) = delete;

 private:
  int fd;
};

// In the child of a fork. The other threads' calls are not in the child:
// only this thread's own. A fork from a signal handler that interrupted a
// call of this thread's leaves everything as it is: that call goes on in
// the child, holding what it holds.
void AfterForkInChild() {
  callers.store(static_cast<uint64_t>(callDepth) + (leftCall ? kLeftCall : 0), std::memory_order_relaxed);
  if (callDepth > 0) return;
  const int saved = errno;
  ProcessForkedChild();
  errno = saved;
}

// The load and unload notifications. The host's errno is its own here too.
__attribute__((constructor)) void OnLoad() {
  const int saved = errno;
  RememberPathAtLoad();
  ModuleLoaded();
  // Registered for this module: the unload takes the handler away again.
  pthread_atfork(nullptr, nullptr, &AfterForkInChild);
  errno = saved;
}

// Runs at dlclose and, at the process's exit, after the host's exit handlers
// and global destructors (which may still call the library). Whether the
// process is ending cannot be told here. Once this returns, dlclose unmaps
// the module's code: a thread still inside a call would go on in unmapped
// memory. So, after the module is closed to new calls, the unload waits for
// the threads inside to come out (never for a call of its own thread: a host
// may unload from a signal handler that interrupted one), and then a moment
// more for the last instructions of their way out, where one may be on it.
__attribute__((destructor)) void OnUnload() {
  const int saved = errno;
  ModuleUnloading(false);
  if (callDepth == 0) {
    bool waited = false;
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    while (ThreadsInside() != 0 && MillisecondsSince(start) < kUnloadWaitMilliseconds) {
      const struct timespec pause = {0, 200 * 1000};
      nanosleep(&pause, nullptr);
      waited = true;
    }
    // A thread that was seen inside has only its return left, but a busy
    // machine may keep it from running for a while: it gets a tenth of a
    // second (only a host that unloads during a call pays it). Where another
    // thread's last call ended (it may have ended just before the unload),
    // 2 ms. This thread is out of its own calls; where it made all of them,
    // nothing is waited for.
    const uint64_t othersLeft = (callers.load(std::memory_order_acquire) >> 32) - (leftCall ? 1 : 0);
    if (waited || othersLeft != 0) {
      const struct timespec pause = {0, (waited ? 100 : 2) * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
    // The C++ runtime that the module carries (not in a program or a
    // sanitized build) gives back what it holds.
    if (bqx_release_runtime != nullptr && ThreadsInside() == 0) bqx_release_runtime();
  }
  errno = saved;
}

}  // namespace

std::string OwnModulePath() {
  if (inProgramAtLoad) return ProgramPath();
  return std::string(pathAtLoad);
}

bool ReadRegularFile(const std::string& path, size_t maxBytes, std::string& text) {
  // Non-blocking, so that opening a FIFO (or a device) never waits for a peer.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  CFileCloser closer(fd);
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
      static_cast<unsigned long long>(info.st_size) > maxBytes) {
    return false;
  }
  const size_t size = static_cast<size_t>(info.st_size);
  std::string bytes(size, '\0');
  size_t got = 0;
  while (got < size) {
    const ssize_t n = read(fd, &bytes[got], size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;  // the file shrank while it was read
    got += static_cast<size_t>(n);
  }
  text.swap(bytes);
  return true;
}

namespace {

bool SameFile(const struct stat& info, unsigned long long device, unsigned long long inode) {
  return static_cast<unsigned long long>(info.st_dev) == device &&
         static_cast<unsigned long long>(info.st_ino) == inode;
}

// A descriptor of ours that is not a standard one: a host that closed one of
// those gets it back for its own use.
int AboveStandard(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int kept = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  close(fd);
  return kept;
}

}  // namespace

namespace {

// The state of the destination. A host may close the trace file's number and
// open a file of its own on it: the file's identity is checked before each
// write and before closing. A blocking standard error that is not a file is
// written through a non-blocking description of the same file, opened for
// each write and closed after it (kept open, it would keep a pipe the host
// has let go of from ending). After a stall, writes only try until the
// destination takes bytes again. A regular file that refused a write at the
// process's file-size limit gets nothing more until Configure.
struct SOutput {
  int destination = -1;  // the descriptor Configure set: standard error or the trace file's first
  bool owned = false;    // the trace file was opened here, and is closed here
  std::string path;      // the trace file, opened anew when its number was taken
  struct {
    int fd = -1;  // where the trace file is open now
    unsigned long long device = 0;
    unsigned long long inode = 0;
  } file;
  bool stalled = false;
  struct {
    bool known = false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
  } full;  // the file at the file-size limit, if any
};

SOutput& OutputIn(unsigned char* storage) { return *reinterpret_cast<SOutput*>(storage); }

// Closes what was opened here, where the number still holds that file: a
// number the host has taken over for a file of its own stays open.
void CloseOwn(SOutput& output) {
  struct stat info;
  if (output.owned && output.file.fd >= 0 && fstat(output.file.fd, &info) == 0 &&
      SameFile(info, output.file.device, output.file.inode)) {
    close(output.file.fd);
  }
  output.file.fd = -1;
}

// Opens the trace file (path) for appending; its descriptor, or -1. A file
// created here is its owner's alone (it holds vehicle identification data);
// an existing file keeps its own mode.
int OpenOwnFile(SOutput& output) {
  // Non-blocking: a FIFO without a reader is refused instead of waited for,
  // and a full one makes a write wait in poll, where the stall is noticed.
  const int fd =
      AboveStandard(open(output.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600));
  struct stat info;
  if (fd < 0) return -1;
  if (fstat(fd, &info) != 0) {
    close(fd);
    return -1;
  }
  output.file.fd = fd;
  output.file.device = static_cast<unsigned long long>(info.st_dev);
  output.file.inode = static_cast<unsigned long long>(info.st_ino);
  return fd;
}

}  // namespace

CDebugOutput::CDebugOutput() {
  static_assert(sizeof(SOutput) <= sizeof(storage), "the output's state does not fit");
  static_assert(alignof(SOutput) <= 8, "the output's state needs a wider alignment");
  new (storage) SOutput();
}

CDebugOutput::~CDebugOutput() {
  SOutput& output = OutputIn(storage);
  CloseOwn(output);
  output.~SOutput();
}

void CDebugOutput::Configure() {
  SOutput& output = OutputIn(storage);
  CloseOwn(output);
  configured = false;
  output.destination = -1;
  output.owned = false;
  output.stalled = false;
  output.full = {};
  output.path.clear();
  const char* calls = secure_getenv("BQX_TRACE_CALLS");
  callLines = calls != nullptr && std::strcmp(calls, "1") == 0;
  const char* setting = secure_getenv("BQX_TRACE");
  if (setting == nullptr || setting[0] == '\0') return;
  if (std::strcmp(setting, "stderr") == 0) {
    output.destination = STDERR_FILENO;
    configured = true;
    return;
  }
  if (setting[0] != '/') return;
  try {
    output.path = setting;
  } catch (...) {
    return;  // no memory: no trace
  }
  const int fd = OpenOwnFile(output);
  if (fd < 0) return;
  output.destination = fd;
  output.owned = true;
  configured = true;
}

bool CDebugOutput::Listening() const { return configured; }

bool CDebugOutput::MessagePerLine() { return false; }

// A stream's writes share nothing: the storage stays unused.
void CDebugOutput::CConnection::Close() { static_cast<void>(storage); }

namespace {

// A non-blocking description of the file that standard error names (info:
// what fstat tells of it), opened here; -1 where none can be had.
int OpenStandardErrorAgain(const struct stat& info) {
  const int fd = AboveStandard(open("/proc/self/fd/2", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat again;
  if (fd >= 0 && (fstat(fd, &again) != 0 || again.st_dev != info.st_dev || again.st_ino != info.st_ino)) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

CDebugOutput::EWrite CDebugOutput::Write(CConnection&, const char* text, size_t size, long waitMilliseconds) const {
  SOutput& output = OutputIn(storage);
  if (output.destination < 0 || size == 0) return kWritten;
  const bool owned = output.owned;
  auto& file = output.file;
  auto& full = output.full;
  bool& stalled = output.stalled;
  // The trace file's descriptor as it is now (destination stays what
  // Configure set), or standard error.
  int fd = owned ? file.fd : output.destination;
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0 || (owned && !SameFile(info, file.device, file.inode))) {
    if (!owned) return kFailed;
    // The host closed our number and may have opened a file of its own on
    // it: that one is left alone, and the trace file is opened anew.
    fd = OpenOwnFile(output);
    if (fd < 0 || fstat(fd, &info) != 0) return kFailed;
  }
  // A file on disk, and a memory device such as /dev/null, take everything
  // at once. A file at the process's file-size limit (RLIMIT_FSIZE) takes
  // what fits and then refuses with EFBIG and a SIGXFSZ, which is held off
  // and taken back; that file gets no more of the trace until Configure.
  const bool regular = S_ISREG(info.st_mode);
  if (regular || (S_ISCHR(info.st_mode) && major(info.st_rdev) == kMemoryDevices)) {
    if (regular && full.known && SameFile(info, full.device, full.inode)) return kFailed;
    CSignalHold hold(regular ? SIGXFSZ : 0);
    while (size > 0) {
      const ssize_t written = ::write(fd, text, size);
      if (written < 0 && errno == EINTR) continue;
      if (written < 0 && errno == EFBIG) {
        hold.Raised();
        full.known = true;
        full.device = static_cast<unsigned long long>(info.st_dev);
        full.inode = static_cast<unsigned long long>(info.st_ino);
      }
      if (written <= 0) return kFailed;
      text += written;
      size -= static_cast<size_t>(written);
    }
    return kWritten;
  }
  // Anything else may take nothing for a long time (a pipe, a FIFO or a
  // socket nobody reads, a terminal whose reader stopped): it is written
  // without blocking, and waited for in poll only as long as allowed.
  const bool socket = S_ISSOCK(info.st_mode);
  bool pieces = false;  // a blocking pipe: PIPE_BUF bytes at a time after poll
  int reopened = -1;
  if (!socket && !owned) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return kFailed;
    if ((flags & O_NONBLOCK) == 0) {
      reopened = OpenStandardErrorAgain(info);
      if (reopened >= 0) {
        fd = reopened;
      } else if (S_ISFIFO(info.st_mode)) {
        pieces = true;
      } else {
        return kFailed;  // a terminal that could not be opened anew: a write could block
      }
    }
  }
  CFileCloser closer(reopened);
  CSignalHold hold(SIGPIPE);
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  long limit = stalled ? 0 : waitMilliseconds;  // after a stall, only a try
  while (size > 0) {
    if (pieces) {
      struct pollfd ready = {fd, POLLOUT, 0};
      const long left = limit - MillisecondsSince(start);
      const int events = poll(&ready, 1, left > 0 ? static_cast<int>(left) : 0);
      if (events < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return kFailed;
      }
      if (events == 0) {
        stalled = true;
        return kStalled;
      }
      if ((ready.revents & POLLNVAL) != 0) return kFailed;
    }
    // A pipe that has room takes PIPE_BUF bytes without blocking.
    const size_t piece = pieces && size > PIPE_BUF ? PIPE_BUF : size;
    const ssize_t written = socket ? ::send(fd, text, piece, MSG_DONTWAIT | MSG_NOSIGNAL) : ::write(fd, text, piece);
    if (written > 0) {
      text += written;
      size -= static_cast<size_t>(written);
      if (stalled) {
        // The destination takes bytes again: the full time is back.
        stalled = false;
        limit = waitMilliseconds;
        clock_gettime(CLOCK_MONOTONIC, &start);
      }
      continue;
    }
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EPIPE) {
      if (!socket) hold.Raised();
      return kFailed;
    }
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !pieces) {
      const long left = limit - MillisecondsSince(start);
      struct pollfd ready = {fd, POLLOUT, 0};
      if (left <= 0 || poll(&ready, 1, static_cast<int>(left)) == 0) {
        stalled = true;
        return kStalled;
      }
      continue;  // room, a signal of the host's, or an error the write will tell
    }
    if (written < 0 && errno == EAGAIN) continue;
    return kFailed;
  }
  return kWritten;
}

namespace {

// The trace's current call on this thread. A plain pointer, so a thread's
// exit has nothing to destroy; in the static TLS block, as callDepth.
thread_local void* threadCall = nullptr;

}  // namespace

void* ThreadCall() { return threadCall; }

bool SetThreadCall(void* call) {
  threadCall = call;
  return true;
}

CHostCallState::CHostCallState() : savedErrno(errno), savedSystemError(0), savedCancelState(PTHREAD_CANCEL_ENABLE) {
  // In, and no longer on the way out of an earlier call.
  uint64_t in = 1;
  if (callDepth == 0 && leftCall) {
    leftCall = false;
    in -= kLeftCall;
  }
  callers.fetch_add(in, std::memory_order_acq_rel);
  ++callDepth;
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &savedCancelState);
}

CHostCallState::~CHostCallState() {
  pthread_setcancelstate(savedCancelState, nullptr);
  static_cast<void>(savedSystemError);  // Windows' own error number; none here
  errno = savedErrno;
  // The last thing the call does in the module's code before it returns:
  // out, and on the way out where it was the thread's outermost call.
  uint64_t out = 1;
  if (--callDepth == 0) {
    leftCall = true;
    out -= kLeftCall;
  }
  callers.fetch_sub(out, std::memory_order_release);
}

}  // namespace bqx::platform

namespace bqx::platform {
namespace {

pthread_mutex_t* MutexIn(unsigned char* storage) { return reinterpret_cast<pthread_mutex_t*>(storage); }
pthread_cond_t* ConditionIn(unsigned char* storage) { return reinterpret_cast<pthread_cond_t*>(storage); }

}  // namespace

CMutex::CMutex() {
  static_assert(sizeof(pthread_mutex_t) <= sizeof(storage), "pthread_mutex_t does not fit");
  static_assert(alignof(pthread_mutex_t) <= 8, "pthread_mutex_t needs a wider alignment");
  pthread_mutex_init(MutexIn(storage), nullptr);
}

CMutex::~CMutex() { pthread_mutex_destroy(MutexIn(storage)); }

void CMutex::Lock() { pthread_mutex_lock(MutexIn(storage)); }

bool CMutex::TryLock() { return pthread_mutex_trylock(MutexIn(storage)) == 0; }

void CMutex::Unlock() { pthread_mutex_unlock(MutexIn(storage)); }

CCondition::CCondition() {
  static_assert(sizeof(pthread_cond_t) <= sizeof(storage), "pthread_cond_t does not fit");
  static_assert(alignof(pthread_cond_t) <= 8, "pthread_cond_t needs a wider alignment");
  pthread_cond_init(ConditionIn(storage), nullptr);
}

CCondition::~CCondition() { pthread_cond_destroy(ConditionIn(storage)); }

void CCondition::Wait(CMutex& mutex) { pthread_cond_wait(ConditionIn(storage), MutexIn(mutex.storage)); }

void CCondition::NotifyAll() { pthread_cond_broadcast(ConditionIn(storage)); }

// Nothing here tells; the module's unload notification says it instead.
bool ProcessEnding() { return false; }

}  // namespace bqx::platform
