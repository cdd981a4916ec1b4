// A host whose module folder holds something other than a plain
// configuration file under the configuration's name. Only a regular file of
// reasonable size is read; anything else configures nothing, at once.
//
//   host_safety_config_file MODULE CONFIGURATION CASE
//
// CASE regular: the example configuration itself (Create gives 1), the
//   measure for the others.
// CASE fifo: a FIFO nobody writes to.
// CASE dev_zero: a symbolic link to /dev/zero, which never ends.
// CASE huge: a regular file of 65 MB (sparse) that starts with the example
//   configuration.
// CASE folder: a folder.
// Each of these: Create gives 0 well under a second and without growing the
// host's memory, and no lookup answers. A Create that hangs or keeps eating
// memory is stopped by the watchdog with a line saying so.

#include <sys/resource.h>
#include <sys/stat.h>

#include <string>

#include "host.h"

namespace {

namespace fs = host::fs;

struct Case {
  const char* name;
  const char* what;
  bool (*make)(const fs::path& file, const fs::path& example);
  int32_t expected;
};

const Case kCases[] = {
    {"regular", "the example configuration",
     [](const fs::path& file, const fs::path& example) { return fs::copy_file(example, file); }, 1},
    {"fifo", "a FIFO", [](const fs::path& file, const fs::path&) { return mkfifo(file.c_str(), 0600) == 0; }, 0},
    {"dev_zero", "a symbolic link to /dev/zero",
     [](const fs::path& file, const fs::path&) { return symlink("/dev/zero", file.c_str()) == 0; }, 0},
    {"huge", "a 65 MB regular file starting with the example configuration",
     [](const fs::path& file, const fs::path& example) {
       if (!host::WriteFile(file, host::ReadFile(example))) return false;
       return truncate(file.c_str(), 65L << 20) == 0;  // sparse: no disk taken
     },
     0},
    {"folder", "a folder", [](const fs::path& file, const fs::path&) { return fs::create_directory(file); }, 0},
};

long PeakResidentBytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss * 1024L;
}

int Run(const Case& c, const host::Args& args) {
  const host::CModuleCopy copy(args.module);
  if (!copy.Problem().empty()) return host::Fail("%s", copy.Problem().c_str());
  if (!c.make(copy.Folder() / BQX_CONFIGURATION_FILE_NAME, args.configuration)) {
    return host::Fail("could not make %s as the configuration", c.what);
  }
  LoadedModule module(copy.Module().string());
  if (!module.Ok()) return host::Fail("loading the module: %s", module.error.c_str());

  const std::string step = std::string("Create with ") + c.what + " as the configuration";
  const long peakBefore = PeakResidentBytes();
  host::Watchdog::Arm(step.c_str(), 10, 256L << 20);
  const double start = host::Now();
  const int32_t created = module.create();
  const double took = host::Now() - start;
  host::Watchdog::Disarm();
  const long grown = PeakResidentBytes() - peakBefore;

  if (created != c.expected) return host::Fail("%s gave %d", step.c_str(), static_cast<int>(created));
  if (c.expected == 0 && took > 0.5) return host::Fail("%s took %.2f s", step.c_str(), took);
  if (grown > (32L << 20)) return host::Fail("%s grew the host's memory by %ld MB", step.c_str(), grown >> 20);
  if (std::string problem = host::CheckAnswers(module, created == 1); !problem.empty()) {
    return host::Fail("after %s: %s", step.c_str(), problem.c_str());
  }
  module.destroy();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  host::Args args;
  if (!host::ParseArgs(argc, argv, "regular|fifo|dev_zero|huge|folder", args)) return 2;
  host::ReportCrashes();
  for (const Case& c : kCases) {
    if (args.mode == c.name) return Run(c, args);
  }
  return host::Fail("unknown case %s", args.mode.c_str());
}
