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

// The platform's debug output: only where the bytes go. Gathering a call's
// messages into lines, its wait budget and its muting after a stall are the
// trace's (trace/debug.h). On Windows the system's debug output, a debugger
// or a debug-output viewer, which takes each line as a message of its own. On
// Linux the destination that the environment variable BQX_TRACE names when
// Configure reads it: "stderr" for standard error, an absolute path for that
// file, opened by this object for appending (and created if missing, readable
// and writable by its owner only); unset, empty or anything else means no
// output at all. Configure also reads BQX_TRACE_CALLS (on Windows from the
// process's environment), which asks for a line per lookup.
class CDebugOutput {
 public:
  CDebugOutput();
  ~CDebugOutput();
  CDebugOutput(const CDebugOutput&) = delete;
  CDebugOutput& operator=(const CDebugOutput&) = delete;

  // Reads the setting anew and opens its destination, closing the previous
  // one. Must not run while another thread writes.
  void Configure();

  // Whether there is a destination at all. When not, nothing written goes
  // anywhere, and nothing else need be asked.
  bool Configured() const { return configured; }
  // Whether a destination takes messages now: on Linux whenever one is
  // configured; on Windows whether a debugger or a debug-output viewer
  // listens (the viewer looked for again after a tenth of a second, at once
  // after Configure).
  bool Listening() const;
  // Whether BQX_TRACE_CALLS was exactly "1" when Configure read it: each
  // lookup's trace then ends with a line of what the host passed and got.
  bool CallLines() const { return callLines; }
  // Whether the destination takes each line as one message of its own
  // (Windows), rather than as a stream that takes many lines in one write
  // (Linux).
  static bool MessagePerLine();

  // What the writes of one call share: on Windows the viewer's objects,
  // opened at the call's first message to it and closed when this goes. In
  // storage of its own, with no allocation; nothing to do until a write.
  class CConnection {
   public:
    CConnection() = default;
    ~CConnection() {
      if (opened) Close();
    }
    CConnection(const CConnection&) = delete;
    CConnection& operator=(const CConnection&) = delete;

   private:
    friend class CDebugOutput;
    void Close();
    bool opened = false;  // the system's objects in storage are set up
    alignas(8) unsigned char storage[64];
  };

  enum EWrite { kWritten, kFailed, kStalled };
  // Sends the size bytes at text (no zero byte among them; where
  // MessagePerLine, text[size] is one) whole and unchanged, waiting at most
  // waitMilliseconds in all for a destination that takes nothing: on a
  // stream in one write or several; as
  // messages, one message (a text longer than the viewer's buffer in pieces
  // of its size, as no viewer takes more at once). A failed write (kFailed)
  // is simply lost. kStalled: the destination accepted nothing in time, so
  // the caller should stop writing for the current call; until the
  // destination takes bytes again, writes then only try, without waiting.
  // Never raises a signal in the host (a widowed pipe's SIGPIPE, a SIGXFSZ at
  // the file-size limit, are held off and taken back). One writer at a time:
  // the caller keeps others out.
  EWrite Write(CConnection& connection, const char* text, size_t size, long waitMilliseconds) const;

 private:
  bool configured = false;  // there is a destination
  bool callLines = false;   // BQX_TRACE_CALLS is "1"
  // The system's own state of the destination (platform_<os>.cc), which
  // Write keeps up to date.
  alignas(8) mutable unsigned char storage[160];
};

// The calling thread's own pointer for the trace's current call: null until
// set, and reading it never allocates nor takes a lock. SetThreadCall is
// false where the thread has no such place (then nothing was set).
void* ThreadCall();
bool SetThreadCall(void* call);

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
  // Takes the mutex only if it is free, without waiting; true when taken.
  bool TryLock();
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

}  // namespace bqx::platform

#endif  // BQX_PLATFORM_PLATFORM_H
