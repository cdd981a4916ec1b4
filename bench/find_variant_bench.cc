// Speed of a whole recognition, FindEcuVariant as a host calls it, for every
// algorithm ID on generated host records from about 1 KB to 10 MB, against a
// baseline that only cuts the same record at every "|".
//
// Each benchmark runs three times (--benchmark_repetitions overrides it) and
// the fastest run is shown: the machine's other work only ever adds time.
// Each recognition runs with the trace in four places (a sink that drops
// it, off, standard error and a file, both /dev/null). A table at the end
// reads the targets off the runs: with the trace off each algorithm's time as
// a multiple of the baseline's, the cost of the trace to a file, the growth
// of time per byte from 1 MB to 10 MB, and the heap peak.
//
// Counters besides time and bytes per second:
//   peak_per_byte  heap bytes in use at the peak of one call, above what was
//                  in use before it, divided by the record's length (read by
//                  counting every operator new and delete in this program);
//   allocs         heap allocations made during one call.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <map>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/heap_tally.h"
#include "interface/exports.h"
#include "interface/router.h"
#include "tests/support/record_generator.h"
#include "tests/support/example_algorithms.h"
#include "trace/debug.h"

using bench::HeapTally;
using bench::Tally;
using bqx::C_Debug;
using bqx::CRouter;

namespace {

// ---- Records and sinks -----------------------------------------------------

const int32_t kAlgoIds[] = {1, 2, 10, 11, 20};

struct SSize {
  const char* label;
  size_t bytes;
};
const SSize kSizes[] = {{"1KB", 1000}, {"100KB", 100 * 1000}, {"1MB", 1000 * 1000}, {"10MB", 10 * 1000 * 1000}};

// Generated once per (algorithm ID, size), on first use.
class RecordCache {
 public:
  const SGeneratedRecord& Get(int32_t algoId, size_t bytes) {
    auto key = std::make_pair(algoId, bytes);
    auto it = records.find(key);
    if (it == records.end()) it = records.emplace(key, GenerateRecord(algoId, bytes)).first;
    return it->second;
  }

 private:
  std::map<std::pair<int32_t, size_t>, SGeneratedRecord> records;
};

void DropMessage(void*, const char*) {}

// Where the trace goes: to a sink that drops each message as it comes; off,
// as on Linux by default; to standard error, here /dev/null; to a file named
// by BQX_TRACE, here /dev/null. The last three are the library's own output
// as a host gets it.
enum class Mode { kNoOpSink, kOff, kStderr, kFile };

const char* ModeLabel(Mode mode) {
  switch (mode) {
    case Mode::kNoOpSink:
      return "sink:noop";
    case Mode::kOff:
      return "trace:off";
    case Mode::kStderr:
      return "trace:stderr";
    default:
      return "trace:file";
  }
}

// For its lifetime, the trace goes where mode says.
class TraceScope {
 public:
  explicit TraceScope(Mode mode) {
    C_Debug& trace = C_Debug::GetInstance();
    trace.SetSink(mode == Mode::kNoOpSink ? &DropMessage : nullptr, nullptr);
    if (mode == Mode::kStderr) {
      std::fflush(stderr);
      savedStderr = dup(STDERR_FILENO);
      const int devNull = open("/dev/null", O_WRONLY);
      if (devNull >= 0) {
        dup2(devNull, STDERR_FILENO);
        close(devNull);
      }
      setenv("BQX_TRACE", "stderr", 1);
    } else if (mode == Mode::kFile) {
      setenv("BQX_TRACE", "/dev/null", 1);
    } else {
      unsetenv("BQX_TRACE");
    }
    trace.Configure();
  }
  ~TraceScope() {
    if (savedStderr >= 0) {
      dup2(savedStderr, STDERR_FILENO);
      close(savedStderr);
    }
    unsetenv("BQX_TRACE");
    C_Debug::GetInstance().Configure();
    C_Debug::GetInstance().SetSink(&DropMessage, nullptr);
  }
  TraceScope(const TraceScope&) = delete;
  TraceScope& operator=(const TraceScope&) = delete;

 private:
  int savedStderr = -1;
};

// ---- Benchmarks ------------------------------------------------------------

void RegisterAlgorithms() {
  CRouter& router = CRouter::GetInstance();
  router.Clear();
  AddExampleAlgorithms(router);
}

void FindEcuVariantBench(benchmark::State& state, RecordCache* cache, int32_t algoId, size_t bytes, Mode mode) {
  const SGeneratedRecord& record = cache->Get(algoId, bytes);
  const char* data = record.text.data();
  const int32_t len = static_cast<int32_t>(record.text.size());
  char out[256];
  TraceScope scope(mode);

  // One call outside the timing, on an object emptied by a record without
  // candidates: it checks the answer and measures the heap.
  int32_t outLen = sizeof out;
  FindEcuVariant(algoId, "0", 1, out, &outLen);
  outLen = sizeof out;
  HeapTally& tally = Tally();
  const size_t before = tally.inUse;
  tally.peak = before;
  const size_t allocationsBefore = tally.allocations;
  const bool found = FindEcuVariant(algoId, data, len, out, &outLen);
  const size_t peak = tally.peak - before;
  const size_t allocations = tally.allocations - allocationsBefore;
  const std::string answer = found ? std::string(out, static_cast<size_t>(outLen)) : std::string();
  if (answer != record.answer) {
    state.SkipWithError(("answer \"" + answer + "\", expected \"" + record.answer + "\"").c_str());
    return;
  }

  for (auto _ : state) {
    outLen = sizeof out;
    benchmark::DoNotOptimize(FindEcuVariant(algoId, data, len, out, &outLen));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * len);
  state.counters["candidates"] = static_cast<double>(record.candidates);
  state.counters["peak_per_byte"] = static_cast<double>(peak) / len;
  state.counters["allocs"] = static_cast<double>(allocations);
}

// What any parser must at least do: one pass that cuts the record at every
// "|" into the fields' positions and lengths.
void BaselineBench(benchmark::State& state, RecordCache* cache, int32_t algoId, size_t bytes) {
  const std::string& text = cache->Get(algoId, bytes).text;
  for (auto _ : state) {
    const char* p = text.data();
    const char* const end = p + text.size();
    size_t fields = 0;
    while (p < end) {
      const void* bar = std::memchr(p, '|', static_cast<size_t>(end - p));
      const char* fieldEnd = bar != nullptr ? static_cast<const char*>(bar) : end;
      std::string_view field(p, static_cast<size_t>(fieldEnd - p));
      benchmark::DoNotOptimize(field);
      ++fields;
      p = fieldEnd + 1;
    }
    benchmark::DoNotOptimize(fields);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

// The console report, showing of repeated runs only the fastest, and at the
// end the table of targets.
class CTargetReporter : public benchmark::ConsoleReporter {
 public:
  explicit CTargetReporter(RecordCache& records) : benchmark::ConsoleReporter(OO_None), cache(records) {}

  // Called with the runs of one benchmark: its repetitions, then their
  // statistics. Only the fastest repetition is shown, with its own counters.
  void ReportRuns(const std::vector<Run>& runs) override {
    const Run* fastest = nullptr;
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration) continue;
      if (fastest == nullptr || run.error_occurred ||
          (!fastest->error_occurred && run.GetAdjustedRealTime() < fastest->GetAdjustedRealTime())) {
        fastest = &run;
      }
    }
    if (fastest == nullptr) return;
    if (!fastest->error_occurred) {
      Result& result = results[fastest->run_name.function_name];
      result.seconds = fastest->GetAdjustedRealTime() * TimeUnitSeconds(fastest->time_unit);
      auto peak = fastest->counters.find("peak_per_byte");
      if (peak != fastest->counters.end()) result.peakPerByte = peak->second.value;
    }
    benchmark::ConsoleReporter::ReportRuns({*fastest});
  }

  void Finalize() override {
    std::ostream& out = GetOutputStream();
    out << "\nTargets (fastest runs): with the trace off, time as a multiple of the baseline's at\n"
           "1 MB and 10 MB (at most 2); with the trace to a file, time as a multiple of the\n"
           "time with it off (at most 3); growth of time per byte from 1 MB to 10 MB with the\n"
           "trace off, to a file and to standard error (at most 1.25); heap peak per record\n"
           "byte at 10 MB (at most 2)\n"
        << std::left << std::setw(5) << "id" << std::setw(16) << "off/base 1MB" << std::setw(16) << "off/base 10MB"
        << std::setw(16) << "file/off 1MB" << std::setw(16) << "file/off 10MB" << std::setw(22) << "growth off/file/err"
        << "peak/byte\n";
    for (int32_t id : kAlgoIds) {
      const std::string prefix = "/id:" + std::to_string(id) + "/";
      auto run = [&](const char* size, const char* mode) {
        return Find("FindEcuVariant" + prefix + size + "/" + mode);
      };
      auto ratio = [&](const Result* a, const Result* b) -> std::string {
        if (a == nullptr || b == nullptr) return "-";
        std::ostringstream text;
        text << std::fixed << std::setprecision(2) << a->seconds / b->seconds;
        return text.str();
      };
      // The records are about 1 MB and 10 MB: growth compares per byte exactly.
      const double smallBytes = static_cast<double>(cache.Get(id, kSizes[2].bytes).text.size());
      const double largeBytes = static_cast<double>(cache.Get(id, kSizes[3].bytes).text.size());
      auto growth = [&](const char* mode) -> std::string {
        const Result* small = run("1MB", mode);
        const Result* large = run("10MB", mode);
        if (small == nullptr || large == nullptr) return "-";
        std::ostringstream text;
        text << std::fixed << std::setprecision(2) << (large->seconds / largeBytes) / (small->seconds / smallBytes);
        return text.str();
      };
      const Result* peak = run("10MB", "trace:off");
      std::ostringstream peakText;
      if (peak != nullptr) peakText << std::fixed << std::setprecision(2) << peak->peakPerByte;
      out << std::setw(5) << id << std::setw(16) << ratio(run("1MB", "trace:off"), Find("Baseline" + prefix + "1MB"))
          << std::setw(16) << ratio(run("10MB", "trace:off"), Find("Baseline" + prefix + "10MB")) << std::setw(16)
          << ratio(run("1MB", "trace:file"), run("1MB", "trace:off")) << std::setw(16)
          << ratio(run("10MB", "trace:file"), run("10MB", "trace:off")) << std::setw(22)
          << growth("trace:off") + "/" + growth("trace:file") + "/" + growth("trace:stderr")
          << (peak != nullptr ? peakText.str() : "-") << "\n";
    }
    out.flush();
  }

 private:
  struct Result {
    double seconds = 0;
    double peakPerByte = 0;
  };

  static double TimeUnitSeconds(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kSecond:
        return 1;
      case benchmark::kMillisecond:
        return 1e-3;
      case benchmark::kMicrosecond:
        return 1e-6;
      default:
        return 1e-9;
    }
  }

  const Result* Find(const std::string& name) const {
    auto it = results.find(name);
    return it != results.end() ? &it->second : nullptr;
  }

  RecordCache& cache;
  std::map<std::string, Result> results;
};

}  // namespace

int main(int argc, char** argv) {
  RegisterAlgorithms();
  C_Debug::GetInstance().SetSink(&DropMessage, nullptr);
  RecordCache cache;

  for (const SSize& size : kSizes) {
    for (int32_t id : kAlgoIds) {
      const std::string suffix = "/id:" + std::to_string(id) + "/" + size.label;
      std::vector<benchmark::internal::Benchmark*> registered = {
          benchmark::RegisterBenchmark(("Baseline" + suffix).c_str(), BaselineBench, &cache, id, size.bytes)};
      for (Mode mode : {Mode::kNoOpSink, Mode::kOff, Mode::kStderr, Mode::kFile}) {
        const std::string name = "FindEcuVariant" + suffix + "/" + ModeLabel(mode);
        registered.push_back(
            benchmark::RegisterBenchmark(name.c_str(), FindEcuVariantBench, &cache, id, size.bytes, mode));
      }
      for (benchmark::internal::Benchmark* b : registered) {
        b->Unit(benchmark::kMicrosecond);
      }
    }
  }

  // Three runs of each unless the command line says otherwise (the last
  // setting of a flag wins).
  std::vector<char*> args(argv, argv + argc);
  char repetitions[] = "--benchmark_repetitions=3";
  args.insert(args.begin() + 1, repetitions);
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  CTargetReporter reporter(cache);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  CRouter::GetInstance().Clear();
  return 0;
}
