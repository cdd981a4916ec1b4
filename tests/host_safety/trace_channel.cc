// A host that decides through the environment where the library's trace goes.
// BQX_TRACE is read when the module loads and again at each Create:
// "stderr" sends the trace to standard error, an absolute path appends it to
// that file (created if missing), anything else or nothing means no trace.
//
//   host_safety_trace MODULE CONFIGURATION MODE
//
// MODE off: for each value that means no trace (unset, empty, relative paths,
//   other words), a whole session (load, Create, lookups, Destroy, unload)
//   writes nothing to standard error and creates no file in the current
//   folder.
// MODE stderr: the trace of a lookup appears on standard error.
// MODE file: with an absolute path the trace is appended to that file, which
//   is created if missing and keeps what it held; nothing on standard error.
// MODE file_mode: a trace file the module creates is readable by its owner
//   only (0600) whatever the umask (0000, 0022); an existing file keeps its
//   own mode.
// MODE reread: one loaded module, BQX_TRACE changed between Creates: each
//   Create follows the value of its time.
// MODE fd2_data: a host closed standard error and opened a data file, which
//   got descriptor 2; without BQX_TRACE a session leaves the file unchanged.
//
// Exit status 0 when the trace went exactly where asked.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "host.h"

namespace {

namespace fs = host::fs;

void SetTrace(const char* value) {
  if (value != nullptr) {
    setenv("BQX_TRACE", value, 1);
  } else {
    unsetenv("BQX_TRACE");
  }
}

// What reached standard error while work() ran.
template <typename Work>
std::string CaptureFd2(const fs::path& file, Work work) {
  const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  host::Fd2Redirect redirect(fd);
  close(fd);
  work();
  redirect.Restore();
  return host::ReadFile(file);
}

// Load, Create, every example lookup, Destroy, unload; "" or what went wrong.
std::string Session(const fs::path& module) {
  LoadedModule loaded(module.string());
  if (!loaded.Ok()) return "loading the module: " + loaded.error;
  if (loaded.create() != 1) return "Create did not give 1";
  std::string problem = host::CheckAnswers(loaded, true);
  loaded.destroy();
  return problem;
}

// The trace of one lookup names the call and shows the record.
std::string CheckLookupTrace(const std::string& trace, const std::string& where) {
  const host::Request& request = host::ExampleRequests()[0];
  const size_t call = trace.find("FindEcuVariant input:");
  if (call == std::string::npos) return "no trace of the lookup in " + where;
  if (trace.find(request.record, call) == std::string::npos) return "the trace in " + where + " lacks the record";
  return std::string();
}

std::string OneLookup(const LoadedModule& module) {
  const host::Request& request = host::ExampleRequests()[0];
  const std::string got = host::Ask(module, request.algoId, request.record);
  return got == request.answer ? std::string() : "the lookup answered " + host::Shown(got);
}

struct Layout {
  TempDir dir;
  fs::path module;
  std::string problem;
  explicit Layout(const host::Args& args) : module(dir.Path() / "module" / "Brundelquaxite.so") {
    problem = host::PlaceModule(args.module, module.parent_path(), args.configuration);
  }
};

int Off(const Layout& layout) {
  // Relative paths are taken as they are, not against any folder.
  const char* const kValues[] = {nullptr,  "",       "trace.log", "./trace.log", "sub/trace.log",
                                 "stdout", "STDERR", "stderr ",   "1",           "~/trace.log"};
  const fs::path work = layout.dir.Path() / "work";
  fs::create_directories(work);
  fs::current_path(work);
  int failed = 0;
  for (const char* value : kValues) {
    const std::string shown = value == nullptr ? "unset" : "\"" + std::string(value) + "\"";
    SetTrace(value);
    std::string problem;
    const std::string written = CaptureFd2(layout.dir.Path() / "fd2", [&] { problem = Session(layout.module); });
    if (!problem.empty()) {
      failed += host::Fail("BQX_TRACE %s: %s", shown.c_str(), problem.c_str());
    } else if (!written.empty()) {
      failed += host::Fail("BQX_TRACE %s: %zu bytes on standard error: %s", shown.c_str(), written.size(),
                           host::Excerpt(written).c_str());
    } else if (!fs::is_empty(work)) {
      failed += host::Fail("BQX_TRACE %s: the session created %s in the current folder", shown.c_str(),
                           fs::directory_iterator(work)->path().filename().c_str());
    }
    for (const auto& entry : fs::directory_iterator(work)) fs::remove_all(entry.path());
  }
  return failed == 0 ? 0 : 1;
}

int Stderr(const Layout& layout) {
  SetTrace("stderr");
  LoadedModule module(layout.module.string());
  if (!module.Ok()) return host::Fail("loading the module: %s", module.error.c_str());
  if (module.create() != 1) return host::Fail("Create did not give 1");
  std::string problem;
  const std::string written = CaptureFd2(layout.dir.Path() / "fd2", [&] { problem = OneLookup(module); });
  if (!problem.empty()) return host::Fail("%s", problem.c_str());
  if (written.rfind("FindEcuVariant input:", 0) != 0) {
    return host::Fail("with BQX_TRACE=stderr the lookup's trace on standard error is %s",
                      host::Excerpt(written).c_str());
  }
  problem = CheckLookupTrace(written, "standard error");
  return problem.empty() ? 0 : host::Fail("%s", problem.c_str());
}

int File(const Layout& layout) {
  int failed = 0;
  for (const char* earlier : {static_cast<const char*>(nullptr), "a line the host wrote earlier\n"}) {
    const char* what = earlier == nullptr ? "a missing file" : "a file with content";
    const fs::path file = layout.dir.Path() / "logs" / (earlier == nullptr ? "new.log" : "kept.log");
    fs::create_directories(file.parent_path());
    if (earlier != nullptr) host::WriteFile(file, earlier);
    SetTrace(file.c_str());
    // Two sessions, each loading the module anew: the second appends as well.
    std::string problem;
    std::string afterFirst;
    const std::string written = CaptureFd2(layout.dir.Path() / "fd2", [&] {
      problem = Session(layout.module);
      afterFirst = host::ReadFile(file);
      if (problem.empty()) problem = Session(layout.module);
    });
    const std::string text = host::ReadFile(file);
    if (!problem.empty()) {
      failed += host::Fail("trace to %s: %s", what, problem.c_str());
    } else if (!written.empty()) {
      failed += host::Fail("trace to %s: %zu bytes went to standard error as well", what, written.size());
    } else if (!fs::exists(file)) {
      failed += host::Fail("trace to %s: the file was not created", what);
    } else if (earlier != nullptr && text.rfind(earlier, 0) != 0) {
      failed += host::Fail("trace to %s: what the file held was not kept at its start", what);
    } else if (std::string missing = CheckLookupTrace(afterFirst, "the file"); !missing.empty()) {
      failed += host::Fail("trace to %s: %s", what, missing.c_str());
    } else if (text.size() <= afterFirst.size() || text.compare(0, afterFirst.size(), afterFirst) != 0) {
      failed += host::Fail("trace to %s: the second session did not append to the first one's trace", what);
    }
  }
  return failed == 0 ? 0 : 1;
}

int FileMode(const Layout& layout) {
  struct Case {
    mode_t umask;
    int existing;  // the mode of the file before the session, or -1 for none
    mode_t expected;
  };
  const Case kCases[] = {{0000, -1, 0600}, {0022, -1, 0600}, {0022, 0644, 0644}, {0000, 0666, 0666}};
  int failed = 0;
  const fs::path file = layout.dir.Path() / "trace.log";
  for (const Case& c : kCases) {
    std::error_code ignored;
    fs::remove(file, ignored);
    if (c.existing >= 0) {
      host::WriteFile(file, "the host's first line\n");
      chmod(file.c_str(), static_cast<mode_t>(c.existing));
    }
    SetTrace(file.c_str());
    const mode_t before = umask(c.umask);
    const std::string problem = Session(layout.module);
    umask(before);
    struct stat info {};
    char what[64];
    std::snprintf(what, sizeof what, "%s under umask %04o", c.existing >= 0 ? "an existing file" : "a new file",
                  static_cast<unsigned>(c.umask));
    if (!problem.empty()) {
      failed += host::Fail("trace to %s: %s", what, problem.c_str());
    } else if (stat(file.c_str(), &info) != 0) {
      failed += host::Fail("trace to %s: no file", what);
    } else if ((info.st_mode & 07777) != c.expected) {
      failed += host::Fail("trace to %s: the file's mode is %o, expected %o", what,
                           static_cast<unsigned>(info.st_mode & 07777), static_cast<unsigned>(c.expected));
    } else if (!CheckLookupTrace(host::ReadFile(file), "the file").empty()) {
      failed += host::Fail("trace to %s: the file holds no trace of the lookups", what);
    }
  }
  return failed == 0 ? 0 : 1;
}

int Reread(const Layout& layout) {
  SetTrace(nullptr);
  LoadedModule module(layout.module.string());
  if (!module.Ok()) return host::Fail("loading the module: %s", module.error.c_str());
  const fs::path file = layout.dir.Path() / "trace.log";
  const fs::path fd2 = layout.dir.Path() / "fd2";
  struct Step {
    const char* value;
    bool onStderr;
    bool inFile;
  };
  const std::string path = file.string();
  const Step steps[] = {{"stderr", true, false},
                        {path.c_str(), false, true},
                        {nullptr, false, false},
                        {"stderr", true, false},
                        {"", false, false}};
  for (const Step& step : steps) {
    const std::string shown = step.value == nullptr ? "unset" : "\"" + std::string(step.value) + "\"";
    module.destroy();
    SetTrace(step.value);
    std::error_code ignored;
    fs::remove(file, ignored);
    std::string problem;
    const std::string written = CaptureFd2(fd2, [&] {
      if (module.create() != 1) problem = "Create did not give 1";
      if (problem.empty()) problem = OneLookup(module);
    });
    if (!problem.empty()) return host::Fail("BQX_TRACE %s at Create: %s", shown.c_str(), problem.c_str());
    const std::string inFile = host::ReadFile(file);
    if (step.onStderr) problem = CheckLookupTrace(written, "standard error");
    if (!step.onStderr && !written.empty()) problem = "trace on standard error";
    if (step.inFile && problem.empty()) problem = CheckLookupTrace(inFile, "the file");
    if (!step.inFile && fs::exists(file)) problem = "trace in the file of an earlier value";
    if (!problem.empty()) {
      return host::Fail("BQX_TRACE changed to %s before Create: %s", shown.c_str(), problem.c_str());
    }
  }
  return 0;
}

int Fd2Data(const Layout& layout) {
  SetTrace(nullptr);
  const fs::path data = layout.dir.Path() / "host-data.txt";
  const std::string content = "the host's own data\n";
  std::fflush(stderr);
  const int saved = dup(STDERR_FILENO);
  close(STDERR_FILENO);
  const int fd = open(data.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (fd != STDERR_FILENO) return host::Fail("the data file did not get descriptor 2");
  if (write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) return host::Fail("write");
  const std::string problem = Session(layout.module);
  dup2(saved, STDERR_FILENO);
  close(saved);
  if (!problem.empty()) return host::Fail("%s", problem.c_str());
  const std::string after = host::ReadFile(data);
  if (after != content) {
    return host::Fail("the host's data file on descriptor 2 changed from %zu to %zu bytes: %s", content.size(),
                      after.size(), host::Excerpt(after, 60).c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  host::Args args;
  if (!host::ParseArgs(argc, argv, "off|stderr|file|file_mode|reread|fd2_data", args)) return 2;
  host::ReportCrashes();
  const Layout layout(args);
  if (!layout.problem.empty()) return host::Fail("%s", layout.problem.c_str());
  if (args.mode == "off") return Off(layout);
  if (args.mode == "stderr") return Stderr(layout);
  if (args.mode == "file") return File(layout);
  if (args.mode == "file_mode") return FileMode(layout);
  if (args.mode == "reread") return Reread(layout);
  if (args.mode == "fd2_data") return Fd2Data(layout);
  return host::Fail("unknown mode %s", args.mode.c_str());
}
