#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "platform/platform.h"

namespace platform {
namespace {

// Any address inside this module will do; this function's own is at hand.
void AnchorInThisModule() {}

// When the host loaded the module by a relative path, that path joined to the
// current folder of that moment: the host may change folder at any time
// after, so this is the one fact that must be kept from the load. Empty when
// the module was loaded by an absolute path (the loader keeps that one) or the
// joined path did not fit. Written only while the module loads.
char pathAtLoad[PATH_MAX + 1];

// The device number class of /dev/null, /dev/zero and /dev/full.
constexpr unsigned kMemoryDevices = 1;

// How long a destination may accept nothing before the rest of a call's
// trace is dropped.
constexpr long kStallMilliseconds = 1000;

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
  bool inProgram = false;
  if (!LoaderName(name, inProgram) || inProgram || name[0] == '/') return;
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

// Keeps a SIGPIPE that a write of ours raises from reaching the host: the
// signal is blocked in this thread while the object lives, one raised here is
// taken back before the host's mask returns, and a SIGPIPE that was already
// pending for the host is left to it.
class CPipeSignalHold {
 public:
  CPipeSignalHold() {
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    alreadyPending = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
    blocked = pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous) == 0;
  }
  ~CPipeSignalHold() {
    if (raised && !alreadyPending) {
      const struct timespec none = {0, 0};
      while (sigtimedwait(&pipeOnly, nullptr, &none) < 0 && errno == EINTR) {
      }
    }
    if (blocked) pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
  CPipeSignalHold(const CPipeSignalHold&) = delete;
  CPipeSignalHold& operator=(const CPipeSignalHold&) = delete;

  void Raised() { raised = true; }

 private:
  sigset_t pipeOnly;
  sigset_t previous;
  bool alreadyPending = false;
  bool blocked = false;
  bool raised = false;
};

class CFileCloser {
 public:
  explicit CFileCloser(int fd) : fd(fd) {}
  ~CFileCloser() { close(fd); }
  CFileCloser(const CFileCloser&) = delete;
  CFileCloser& operator=(const CFileCloser&) = delete;

 private:
  int fd;
};

// The load and unload notifications. The host's errno is its own here too.
__attribute__((constructor)) void OnLoad() {
  const int saved = errno;
  RememberPathAtLoad();
  ModuleLoaded();
  errno = saved;
}

// Runs at dlclose and, at the process's exit, after the host's exit handlers
// and global destructors (which may still call the library). Whether the
// process is ending cannot be told here.
__attribute__((destructor)) void OnUnload() {
  const int saved = errno;
  ModuleUnloading(false);
  errno = saved;
}

}  // namespace

std::string OwnModulePath() {
  const char* name = nullptr;
  bool inProgram = false;
  if (!LoaderName(name, inProgram)) return std::string();
  if (inProgram) return ProgramPath();
  if (name[0] == '/') return std::string(name);
  // Loaded by a relative path: only the folder of that moment says which file.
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

CDebugOutput::~CDebugOutput() {
  if (owned) close(static_cast<int>(destination));
}

void CDebugOutput::Configure() {
  if (owned) close(static_cast<int>(destination));
  destination = kNone;
  owned = false;
  const char* setting = secure_getenv("BQX_TRACE");
  if (setting == nullptr || setting[0] == '\0') return;
  if (std::strcmp(setting, "stderr") == 0) {
    destination = STDERR_FILENO;
    return;
  }
  if (setting[0] != '/') return;
  // Non-blocking: a FIFO without a reader is refused instead of waited for,
  // and a full one makes a write wait in poll, where the stall is noticed.
  const int fd = open(setting, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
  if (fd < 0) return;
  // A host that closed a standard descriptor gets it back for its own use.
  int kept = fd;
  if (fd <= STDERR_FILENO) {
    kept = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    if (kept < 0) return;
  }
  destination = kept;
  owned = true;
}

bool CDebugOutput::Buffered() const { return true; }

CDebugOutput::EWrite CDebugOutput::Write(const char* text, size_t size) const {
  if (destination == kNone || size == 0) return kWritten;
  const int fd = static_cast<int>(destination);
  // A file on disk, and a memory device such as /dev/null, take everything
  // at once and raise no signal.
  struct stat info;
  if (fstat(fd, &info) != 0) return kFailed;
  if (S_ISREG(info.st_mode) || (S_ISCHR(info.st_mode) && major(info.st_rdev) == kMemoryDevices)) {
    while (size > 0) {
      const ssize_t written = ::write(fd, text, size);
      if (written < 0) {
        if (errno == EINTR) continue;
        return kFailed;
      }
      text += written;
      size -= static_cast<size_t>(written);
    }
    return kWritten;
  }
  CPipeSignalHold hold;
  struct timespec progress;
  clock_gettime(CLOCK_MONOTONIC, &progress);
  while (size > 0) {
    // Wait until the destination takes bytes, never longer than the stall
    // limit since it last took some; a signal of the host's only shortens
    // one wait.
    const long left = kStallMilliseconds - MillisecondsSince(progress);
    if (left <= 0) return kStalled;
    struct pollfd ready = {fd, POLLOUT, 0};
    const int events = poll(&ready, 1, static_cast<int>(left));
    if (events < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return kFailed;
    }
    if (events == 0) return kStalled;
    if ((ready.revents & POLLNVAL) != 0) return kFailed;
    // A pipe that has room takes PIPE_BUF bytes without blocking.
    const size_t piece = size < PIPE_BUF ? size : PIPE_BUF;
    const ssize_t written = ::write(fd, text, piece);
    if (written < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      if (errno == EPIPE) hold.Raised();
      return kFailed;
    }
    text += written;
    size -= static_cast<size_t>(written);
    clock_gettime(CLOCK_MONOTONIC, &progress);
  }
  return kWritten;
}

CHostCallState::CHostCallState()
    : savedErrno(errno), savedSystemError(0), savedCancelState(PTHREAD_CANCEL_ENABLE) {
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &savedCancelState);
}

CHostCallState::~CHostCallState() {
  pthread_setcancelstate(savedCancelState, nullptr);
  static_cast<void>(savedSystemError);  // Windows' own error number; none here
  errno = savedErrno;
}

}  // namespace platform

namespace platform {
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

}  // namespace platform
