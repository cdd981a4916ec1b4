#ifndef BQX_TESTS_HOST_SAFETY_HOST_H
#define BQX_TESTS_HOST_SAFETY_HOST_H

// What the C++ test hosts share. Each host loads the module by path, as a
// real host does, does what a real host may do, and exits 0 when the library
// behaved soundly; otherwise it says in one line what went wrong and exits
// non-zero. Hosts write to standard output: several of them take standard
// error away from the library's trace.

#include <pthread.h>
#include <signal.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <sanitizer/common_interface_defs.h>
#endif

#include "brundelquaxite.h"
#include "support/loaded_module.h"
#include "support/temp_dir.h"

namespace host {

namespace fs = std::filesystem;

// One host record and the answer the example configuration gives for it;
// an empty answer for a record that gets none.
struct Request {
  int32_t algoId;
  std::string record;
  std::string answer;
};

// One record per algorithm ID of the example configuration, each with one
// answer under its parameter names; ID 2 never answers and ID 3 is not
// configured.
inline const std::vector<Request>& ExampleRequests() {
  static const std::vector<Request> requests = {
      {1, "1|IsoCode|4711|2|1|F1|1|IsoCode|4711|2|F2|1|IsoCode|4712", "1|F1"},
      {2, "1|IsoCode|4711|1|1|C1|1|IsoCode|4711", ""},
      {10,
       "3|DiagVersion|12|SoftVersion1|0405|SoftVersion2|0007|1|7|R1|3|DiagVersion|12|"
       "SoftVersion1|0405|SoftVersion2|0007",
       "7|R1"},
      {11, "1|A|1|2|1|P1|1|A|1|2|P2|1|A|2", "1|P1"},
      {20, "2|DIAG|0815|MB_NUMBER|A1|1|1|M1|2|DIAG|0815|MB_NUMBER|A1", "1|M1"},
      {3, "0|1|5|X|0", ""},
  };
  return requests;
}

// Prints one line to standard output; returns 1, for "return Fail(...)".
__attribute__((format(printf, 1, 2))) inline int Fail(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::printf("\n");
  std::fflush(stdout);
  return 1;
}

// Writes the pieces to standard output as one line, with one write():
// safe in a signal handler and while the process is going down.
inline void RawSay(std::initializer_list<const char*> pieces) {
  char line[512];
  size_t used = 0;
  for (const char* piece : pieces) {
    for (; *piece != '\0' && used < sizeof line - 1; ++piece) line[used++] = *piece;
  }
  line[used++] = '\n';
  const ssize_t ignored = ::write(STDOUT_FILENO, line, used);
  (void)ignored;
}

// Asks the module; the answer, or "" when it found none.
inline std::string Ask(const LoadedModule& module, int32_t algoId, const std::string& record) {
  char out[256];
  int32_t outLen = sizeof out;
  if (!module.findEcuVariant(algoId, record.data(), static_cast<int32_t>(record.size()), out, &outLen)) {
    return std::string();
  }
  if (outLen <= 0 || outLen > static_cast<int32_t>(sizeof out)) return "<length " + std::to_string(outLen) + ">";
  return std::string(out, static_cast<size_t>(outLen));
}

// The start of a text for a one-line message, line feeds and other control
// bytes shown as escapes.
inline std::string Excerpt(const std::string& text, size_t length = 40) {
  std::string shown;
  for (size_t i = 0; i < text.size() && i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      shown += "\\n";
    } else if (c < 0x20 || c == 0x7f) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      shown += escape;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return '"' + shown + (text.size() > length ? "\"..." : "\"");
}

// What a wrong answer looks like in a message.
inline std::string Shown(const std::string& answer) { return answer.empty() ? "none" : answer; }

// Asks every example request; "" when each got its answer (configured) or
// none got any (not configured), otherwise the first difference.
inline std::string CheckAnswers(const LoadedModule& module, bool configured) {
  for (const Request& request : ExampleRequests()) {
    const std::string expected = configured ? request.answer : std::string();
    const std::string got = Ask(module, request.algoId, request.record);
    if (got != expected) {
      return "algorithm " + std::to_string(request.algoId) + " answered " + Shown(got) + ", expected " +
             Shown(expected);
    }
  }
  return std::string();
}

// Copies the module into folder (created if missing), and beside it the
// configuration file when one is given; "" or what failed.
inline std::string PlaceModule(const fs::path& module, const fs::path& folder,
                               const fs::path& configuration = fs::path()) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (!error) fs::copy_file(module, folder / "Brundelquaxite.so", error);
  if (!error && !configuration.empty()) {
    fs::copy_file(configuration, folder / BQX_CONFIGURATION_FILE_NAME, error);
  }
  return error ? "placing the module in " + folder.string() + ": " + error.message() : std::string();
}

// The opening every test host shares: a fresh temporary folder, removed with
// the object, holding a copy of the module in its sub-folder module/ (and the
// configuration beside it when one is given); the host's other files go into
// Scratch().
class CModuleCopy {
 public:
  explicit CModuleCopy(const fs::path& module, const fs::path& configuration = fs::path())
      : folder(dir.Path() / "module"), problem(PlaceModule(module, folder, configuration)) {}

  // "" when the copy is in place, else what failed.
  const std::string& Problem() const { return problem; }
  const fs::path& Folder() const { return folder; }
  fs::path Module() const { return folder / "Brundelquaxite.so"; }
  fs::path Scratch() const { return dir.Path(); }

 private:
  TempDir dir;
  fs::path folder;
  std::string problem;
};

inline bool WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A configuration file that configures nothing.
constexpr const char* kEmptyConfiguration = "<BRUNDELQUAXITE><ALGORITHMS/></BRUNDELQUAXITE>\n";

inline double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

inline void SleepMs(long ms) {
  timespec pause{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&pause, &pause) != 0) {
  }
}

// The step the host is at, for the watchdog's and the crash report's line.
inline std::atomic<const char*>& Step() {
  static std::atomic<const char*> step{"starting"};
  return step;
}

// A thread that ends the process with a line naming the step when a step
// overruns its time (a hang) or, if asked, when the resident memory grows by
// more than a limit. It blocks every signal, so the host's own signals go
// elsewhere.
class Watchdog {
 public:
  static void Start() {
    static bool started = false;
    if (started) return;
    started = true;
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, &Run, nullptr) == 0) pthread_detach(thread);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }

  // From now on, step must end within seconds (and, with a limit, must not
  // grow the resident memory by more than maxGrowthBytes).
  static void Arm(const char* step, double seconds, long maxGrowthBytes = 0) {
    Start();
    Step() = step;
    memoryBase() = maxGrowthBytes > 0 ? ResidentBytes() : 0;
    memoryLimit() = maxGrowthBytes;
    deadline() = Now() + seconds;
  }
  static void Disarm() { deadline() = 0; }

  static long ResidentBytes() {
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
      std::fclose(statm);
    }
    return resident * sysconf(_SC_PAGESIZE);
  }

 private:
  static std::atomic<double>& deadline() {
    static std::atomic<double> value{0};
    return value;
  }
  static std::atomic<long>& memoryBase() {
    static std::atomic<long> value{0};
    return value;
  }
  static std::atomic<long>& memoryLimit() {
    static std::atomic<long> value{0};
    return value;
  }
  static void* Run(void*) {
    for (;;) {
      SleepMs(5);
      const double due = deadline();
      if (due == 0) continue;
      if (Now() > due) {
        RawSay({"hang: ", Step().load(), " did not end in time"});
        _exit(1);
      }
      const long limit = memoryLimit();
      if (limit > 0 && ResidentBytes() - memoryBase() > limit) {
        RawSay({"memory: ", Step().load(), " kept growing the resident memory"});
        _exit(1);
      }
    }
    return nullptr;
  }
};

// A crash names the step it happened in before the signal ends the process
// as it would have. Sanitizer builds keep their own, better reports, and send
// them to standard output: the hosts take standard error away.
inline void ReportCrashes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  __sanitizer_set_report_path("stdout");
#else
  struct sigaction action {};
  action.sa_handler = [](int signal) {
    char number[4] = {static_cast<char>('0' + signal / 10 % 10), static_cast<char>('0' + signal % 10)};
    RawSay({"crash: signal ", number, " during ", Step().load()});
    raise(signal);  // the handler was reset: the default action follows
  };
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(signal, &action, nullptr);
#endif
}

// Standard error pointed at another file for a while; the original comes
// back with Restore (or when the object goes).
class Fd2Redirect {
 public:
  explicit Fd2Redirect(int fd) : saved(dup(STDERR_FILENO)) { dup2(fd, STDERR_FILENO); }
  ~Fd2Redirect() { Restore(); }
  void Restore() {
    if (saved < 0) return;
    dup2(saved, STDERR_FILENO);
    close(saved);
    saved = -1;
  }
  Fd2Redirect(const Fd2Redirect&) = delete;
  Fd2Redirect& operator=(const Fd2Redirect&) = delete;

 private:
  int saved;
};

// Usage shared by the hosts: PROGRAM MODULE CONFIGURATION MODE.
struct Args {
  fs::path module;
  fs::path configuration;
  std::string mode;
};

inline bool ParseArgs(int argc, char** argv, const char* modes, Args& args) {
  if (argc != 4) {
    std::printf("usage: %s MODULE CONFIGURATION MODE (%s)\n", argv[0], modes);
    return false;
  }
  args.module = fs::absolute(argv[1]);
  args.configuration = fs::absolute(argv[2]);
  args.mode = argv[3];
  return true;
}

}  // namespace host

#endif  // BQX_TESTS_HOST_SAFETY_HOST_H
