// A host that unloads the module while another of its threads is inside a
// call (a host bug, but an ordinary one at shutdown): the call must finish
// soundly, the unload must not crash, and nothing else may go wrong.
//
//   host_safety_unload_race MODULE CONFIGURATION MODE
//
// MODE lookup: the thread looks up a record of 1 MB.
// MODE traced: the same with the trace on, into a file.
// MODE create: the thread calls Create on a configuration of many entries,
//   traced into a file, so that the host can see the call has begun.
//
// Each of many rounds loads the module, starts the thread's one call and,
// after a short delay that changes from round to round, calls dlclose; the
// call must give its normal result (or its failure result, once turned
// away), and neither may crash.

#include <sched.h>
#include <stdlib.h>

#include <atomic>
#include <string>
#include <thread>

#include "host.h"
#include "support/record_generator.h"

namespace {

namespace fs = host::fs;

constexpr int kRounds = 40;

int Run(const host::Args& args) {
  const host::CModuleCopy copy(args.module, args.configuration);
  if (!copy.Problem().empty()) return host::Fail("%s", copy.Problem().c_str());
  const fs::path trace = copy.Scratch() / "trace.log";
  if (args.mode == "create") {
    // Long enough to be inside when the unload comes: thousands of entries.
    std::string configuration = "<BRUNDELQUAXITE><SHORT_NAME>Many</SHORT_NAME><ALGORITHMS>";
    for (int entry = 0; entry < 4000; ++entry) {
      configuration += "<ALGORITHM><ID>11</ID><SHORT_NAME>PSA</SHORT_NAME></ALGORITHM>";
    }
    configuration += "</ALGORITHMS></BRUNDELQUAXITE>";
    if (!host::WriteFile(copy.Folder() / "Brundelquaxite.xml", configuration)) {
      return host::Fail("writing the configuration");
    }
  }
  if (args.mode == "traced" || args.mode == "create") {
    setenv("BQX_TRACE", trace.c_str(), 1);
  } else {
    unsetenv("BQX_TRACE");
  }
  const SGeneratedRecord big = GenerateRecord(1, 1 << 20);
  host::Watchdog::Start();
  for (int round = 0; round < kRounds; ++round) {
    host::Step() = "loading";
    std::error_code removed;
    if (args.mode == "create") fs::remove(trace, removed);
    void* handle = dlopen((copy.Module()).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return host::Fail("loading the module: %s", dlerror());
    auto create = reinterpret_cast<BqxCreateFn>(dlsym(handle, BQX_CREATE_NAME));
    auto find = reinterpret_cast<BqxFindEcuVariantFn>(dlsym(handle, BQX_FIND_ECU_VARIANT_NAME));
    if (create == nullptr || find == nullptr) return host::Fail("the exports are missing");
    if (args.mode != "create" && create() != 1) return host::Fail("Create did not give 1");

    std::atomic<bool> started{false};
    std::string problem;
    std::thread inside([&] {
      started = true;
      if (args.mode == "create") {
        const int32_t created = create();
        if (created != 1 && created != 0) problem = "Create gave " + std::to_string(created);
      } else {
        char out[64];
        int32_t outLen = sizeof out;
        const bool found = find(1, big.text.data(), static_cast<int32_t>(big.text.size()), out, &outLen);
        if (found && std::string(out, static_cast<size_t>(outLen)) != big.answer) problem = "a wrong answer";
      }
    });
    while (!started) {
    }
    // A call made after the unload would run unmapped code: that is the
    // host's own fault, not what is tested. Create is seen to have begun by
    // its first trace line.
    if (args.mode == "create") {
      host::Watchdog::Arm("Create beginning its trace", 30);
      std::error_code error;
      while (fs::file_size(trace, error) == 0 || error) {
        sched_yield();
      }
    }
    // A lookup of the big record takes milliseconds, the rest of a Create less.
    const long micros = args.mode == "create" ? round * 37 % 400 : round % 6 * 1000;
    timespec pause{0, micros * 1000};
    nanosleep(&pause, nullptr);
    host::Watchdog::Arm("dlclose while a thread is inside a call", 30);
    if (dlclose(handle) != 0) return host::Fail("dlclose failed: %s", dlerror());
    inside.join();
    host::Watchdog::Disarm();
    if (!problem.empty()) return host::Fail("round %d: %s", round + 1, problem.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  host::Args args;
  if (!host::ParseArgs(argc, argv, "lookup|traced|create", args)) return 2;
  host::ReportCrashes();
  return Run(args);
}
