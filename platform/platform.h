#ifndef BQX_PLATFORM_PLATFORM_H
#define BQX_PLATFORM_PLATFORM_H

#include <cstddef>
#include <cstdint>
#include <string>

// The thin per-OS layer. Exactly one platform_<os>.cc is compiled in; no other
// file includes a header of the operating system. Paths are byte strings: on
// Windows UTF-8, whatever the ANSI code page, so that every name the file
// system can hold passes; on Linux the bytes the file system holds.
namespace bqx::platform {

// Full path of the file of the loaded library module that contains this code:
// the path the host loaded it by, absolute, with links not resolved, the same
// whatever the host's current directory is now. Code linked into a program
// gets the program's own file. Empty if the platform cannot tell for certain.
std::string OwnModulePath();

// Reads the file at path whole into text. True only if path names a regular
// file of at most maxBytes bytes and every byte of it was read; opening it
// never blocks (a FIFO or a device is refused at once). Throws std::bad_alloc
// when there is no memory for the text.
bool ReadRegularFile(const std::string& path, size_t maxBytes, std::string& text);

// The platform's debug output. On Windows the system's debug output, always
// on. On Linux the destination that the environment variable BQX_TRACE names
// when Configure reads it: "stderr" for standard error, an absolute path for
// that file, opened by this object for appending (and created if missing,
// readable and writable by its owner only); unset, empty or anything else
// means no output at all. Configure also reads BQX_TRACE_CALLS (on Windows
// from the process's environment), which asks for a line per lookup.
class CDebugOutput {
 public:
  CDebugOutput() = default;
  ~CDebugOutput();
  CDebugOutput(const CDebugOutput&) = delete;
  CDebugOutput& operator=(const CDebugOutput&) = delete;

  // Reads the setting anew and opens its destination, closing the previous
  // one. Must not run while another thread writes.
  void Configure();

  // Whether anything written goes anywhere.
#ifdef _WIN32
  // On Windows: whether a debugger or a debug-output viewer listens, asked
  // once in each exported call (CHostCallState) and as it is outside one.
  bool Enabled() const;
#else
  bool Enabled() const { return destination != kNone; }
#endif
  // Whether BQX_TRACE_CALLS was exactly "1" when Configure read it: each
  // lookup's trace then ends with a line of what the host passed and got.
  bool CallLines() const { return callLines; }
  // Whether the destination is a stream that takes many messages in one
  // write (Linux); otherwise every message is written on its own (Windows).
  bool Buffered() const;

  enum EWrite { kWritten, kFailed, kStalled };
  // Sends the size bytes at text (no zero byte among them) whole and
  // unchanged: one message, or on a stream several. A failed write (kFailed)
  // is simply lost. kStalled: the destination accepted nothing within the
  // time LimitWait allows, so the caller should stop writing for the current
  // call. Never raises a signal in the host (a widowed pipe's SIGPIPE, a
  // SIGXFSZ at the file-size limit, are held off and taken back). One writer
  // at a time: the caller keeps others out.
  EWrite Write(const char* text, size_t size) const;

  // How long the next writes may wait, in all, for a destination that takes
  // nothing (the caller's call's time left); at most a second by default.
  void LimitWait(long milliseconds) const { waitLimit = milliseconds; }

 private:
  static constexpr intptr_t kNone = -1;
  intptr_t destination = kNone;  // where messages go; the platform's own handle
  bool owned = false;            // destination was opened here, and is closed here
  bool callLines = false;        // BQX_TRACE_CALLS is "1"
  mutable long waitLimit = 1000;

  // Linux: what is needed to write to and close only what is ours, and to
  // never wait in a write. A host may close the trace file's number and open
  // a file of its own on it: the file's identity is checked before each
  // write and before closing. A blocking standard error that is not a file
  // is written through a non-blocking description of the same file, opened
  // for each write and closed after it (kept open, it would keep a pipe the
  // host has let go of from ending). After a stall, writes only try until
  // the destination takes bytes again. A regular file that refused a write
  // at the process's file-size limit gets nothing more until Configure.
  struct SOwnFile {
    int fd = -1;  // where the trace file is open now
    unsigned long long device = 0;
    unsigned long long inode = 0;
  };
  struct SFullFile {
    bool known = false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
  };
  int OpenOwnFile() const;
  void CloseOwn() const;
  std::string path;  // the trace file, opened anew when its number was taken
  mutable SOwnFile file;
  mutable bool stalled = false;
  mutable SFullFile full;  // the file at the file-size limit, if any
};

// The library's own locks, so that no layer above depends on a threads
// runtime of the compiler's (the Windows DLL is built without one). Neither
// is recursive; neither throws. Both live in storage of their own, with no
// allocation.
class CMutex {
 public:
  CMutex();
  ~CMutex();
  CMutex(const CMutex&) = delete;
  CMutex& operator=(const CMutex&) = delete;

  void Lock();
  void Unlock();

 private:
  friend class CCondition;
  alignas(8) unsigned char storage[64];
};

// Holds a CMutex while it lives.
class CLocked {
 public:
  explicit CLocked(CMutex& mutex) : mutex(mutex) { mutex.Lock(); }
  ~CLocked() { mutex.Unlock(); }
  CLocked(const CLocked&) = delete;
  CLocked& operator=(const CLocked&) = delete;

 private:
  CMutex& mutex;
};

// Threads wait here, each holding the same CMutex, until another wakes them.
// A wait may also end without a wake: callers test their condition in a loop.
class CCondition {
 public:
  CCondition();
  ~CCondition();
  CCondition(const CCondition&) = delete;
  CCondition& operator=(const CCondition&) = delete;

  // Releases mutex (held by the caller), waits, and holds it again.
  void Wait(CMutex& mutex);
  void NotifyAll();

 private:
  alignas(8) unsigned char storage[64];
};

// What the host may rely on being unchanged by a call into the library: the
// calling thread's error numbers (errno, and GetLastError on Windows) are
// restored when the object goes, and the thread cannot be cancelled while it
// lives, so a cancellation takes effect once the call has returned. Create one
// on entry to every exported function, before anything else.
class CHostCallState {
 public:
  CHostCallState();
  ~CHostCallState();
  CHostCallState(const CHostCallState&) = delete;
  CHostCallState& operator=(const CHostCallState&) = delete;

 private:
  int savedErrno;
  unsigned long savedSystemError;
  int savedCancelState;
};

// Whether the process is ending: other threads may have been stopped
// anywhere, holding any lock, so a call must not wait for one. On Windows true
// once ExitProcess detaches the DLLs (also in a host DLL's detach and its
// global destructors); elsewhere false.
bool ProcessEnding();

// Provided by the library above this layer, called by the platform's load
// and unload notifications: ModuleLoaded once the module is loaded,
// ModuleUnloading when it is unloaded or the process ends. processExit is true
// when the platform tells that the process is ending (other threads may have
// been stopped anywhere), so memory must be left alone.
void ModuleLoaded();
void ModuleUnloading(bool processExit);

// Linux: provided by the library above this layer, called around every fork
// of the process (from handlers registered as the module loads):
// ProcessForking in the forking thread before the fork, ProcessForked after
// it, in the parent (child false) and in the child (child true), where that
// thread is the only one.
void ProcessForking();
void ProcessForked(bool child);

}  // namespace bqx::platform

#endif  // BQX_PLATFORM_PLATFORM_H
