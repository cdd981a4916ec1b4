// A host that reads the trace file: every line whole, whatever its length and
// however many threads trace at once, and the trace written in pieces of
// about 64 KB whatever the lengths of the record's fields.
//
//   host_safety_trace_lines MODULE CONFIGURATION MODE
//
// MODE threads: five threads look up records of 70 KB to 400 KB, each its
//   own, with the trace into a file; each "FindEcuVariant input:" line of the
//   file must be the label followed by one whole record, and no other line
//   may hold a piece of a record.
// MODE writes: one lookup of a 2.4 MB record whose one long value (30 KB)
//   makes every dump line's room large; the module's write calls are counted
//   (this host defines write, so the module's calls come here) and must be
//   about one per 64 KB of trace.

#include <dlfcn.h>
#include <stdlib.h>
#include <sys/syscall.h>

#include <atomic>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host.h"
#include "support/record_generator.h"

namespace {

std::atomic<long> traceWrites{0};
std::atomic<long> traceBytes{0};

}  // namespace

// Every write() of the module binds here; those to a descriptor from 3 up
// (the trace file's) are counted.
extern "C" __attribute__((visibility("default"))) ssize_t write(int fd, const void* data, size_t size) {
  const long done = syscall(SYS_write, fd, data, size);
  if (fd > STDERR_FILENO && done > 0) {
    ++traceWrites;
    traceBytes += done;
  }
  return static_cast<ssize_t>(done);
}

namespace {

namespace fs = host::fs;

int Threads(const fs::path& module, const fs::path& folder) {
  const fs::path trace = folder / "trace.log";
  setenv("BQX_TRACE", trace.c_str(), 1);
  LoadedModule loaded(module.string());
  if (!loaded.Ok()) return host::Fail("loading the module: %s", loaded.error.c_str());
  if (loaded.create() != 1) return host::Fail("Create did not give 1");
  const std::vector<int32_t> ids = {1, 10, 11, 20, 1};
  std::vector<SGeneratedRecord> records;
  for (size_t i = 0; i < ids.size(); ++i) records.push_back(GenerateRecord(ids[i], (70 << 10) + i * (80 << 10)));
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (size_t i = 0; i < ids.size(); ++i) {
    threads.emplace_back([&, i] {
      for (int round = 0; round < 20; ++round) {
        if (host::Ask(loaded, ids[i], records[i].text) != records[i].answer) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  if (wrong != 0) return host::Fail("%d lookups were wrong", wrong.load());
  loaded.destroy();

  std::set<std::string> inputs;
  for (const SGeneratedRecord& record : records) inputs.insert("FindEcuVariant input:" + record.text);
  std::istringstream lines(host::ReadFile(trace));
  std::string line;
  int inputLines = 0;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    const size_t label = line.find("FindEcuVariant input:");
    if (label != std::string::npos) {
      if (inputs.count(line) == 0) {
        return host::Fail("line %d, an input line, is not one whole record: %s", number,
                          host::Excerpt(line, 60).c_str());
      }
      ++inputLines;
    } else if (line.find('|') != std::string::npos) {
      // Only a record holds '|': this is a piece of one.
      return host::Fail("line %d was split by another thread's: %s", number, host::Excerpt(line, 60).c_str());
    }
  }
  if (inputLines != 100) return host::Fail("%d input lines in the trace, expected 100", inputLines);
  return 0;
}

int Writes(const fs::path& module, const fs::path& folder) {
  setenv("BQX_TRACE", (folder / "trace.log").c_str(), 1);
  LoadedModule loaded(module.string());
  if (!loaded.Ok()) return host::Fail("loading the module: %s", loaded.error.c_str());
  if (loaded.create() != 1) return host::Fail("Create did not give 1");
  // One long value among short fields; many short candidates.
  std::string record = "2|IsoCode|4711|Long|" + std::string(30 << 10, 'v') + "|";
  const int candidates = 80000;
  record += std::to_string(candidates + 1) + "|1|F1|1|IsoCode|4711|";
  for (int i = 0; i < candidates; ++i) record += std::to_string(i + 2) + "|V" + std::to_string(i) + "|1|IsoCode|4712|";
  record.pop_back();
  traceWrites = 0;
  traceBytes = 0;
  const std::string answer = host::Ask(loaded, 1, record);
  const long writes = traceWrites;
  const long bytes = traceBytes;
  loaded.destroy();
  if (answer != "1|F1") return host::Fail("the lookup answered %s", host::Shown(answer).c_str());
  if (bytes < static_cast<long>(record.size())) return host::Fail("only %ld bytes of trace were written", bytes);
  const long allowed = bytes / (48 << 10) + 4;
  if (writes > allowed) {
    return host::Fail("%ld writes for %ld bytes of trace (%ld bytes a write), expected at most %ld", writes, bytes,
                      bytes / writes, allowed);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  host::Args args;
  if (!host::ParseArgs(argc, argv, "threads|writes", args)) return 2;
  host::ReportCrashes();
  const host::CModuleCopy copy(args.module, args.configuration);
  if (!copy.Problem().empty()) return host::Fail("%s", copy.Problem().c_str());
  const fs::path module = copy.Module();
  if (args.mode == "threads") return Threads(module, copy.Scratch());
  if (args.mode == "writes") return Writes(module, copy.Scratch());
  return host::Fail("unknown mode %s", args.mode.c_str());
}
