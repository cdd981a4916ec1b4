// Speed of a whole recognition, FindEcuVariant as a host calls it, for every
// algorithm ID on generated host records from about 1 KB to 10 MB, against a
// baseline that only cuts the same record at every "|".
//
// Each benchmark runs three times (--benchmark_repetitions overrides it) and
// the fastest run is shown: the machine's other work only ever adds time.
// A table at the end reads the targets off the runs with the no-op sink:
// each algorithm's time as a multiple of the baseline's at 1 MB, and the
// growth of its time per byte from 1 MB to 10 MB.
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
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "interface/exports.h"
#include "interface/router.h"
#include "tests/support/record_generator.h"
#include "tests/support/example_algorithms.h"
#include "trace/debug.h"

// ---- Heap accounting -------------------------------------------------------
// The replaceable allocation functions must be global; the tally they keep is
// this program's own and single-threaded, like the library's calls.

namespace {

struct HeapTally {
  size_t inUse = 0;
  size_t peak = 0;
  size_t allocations = 0;
};

HeapTally& Tally() {
  static HeapTally tally;
  return tally;
}

void* CountedAlloc(size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  HeapTally& t = Tally();
  t.inUse += malloc_usable_size(p);
  if (t.inUse > t.peak) t.peak = t.inUse;
  ++t.allocations;
  return p;
}

void CountedFree(void* p) {
  if (p == nullptr) return;
  Tally().inUse -= malloc_usable_size(p);
  std::free(p);
}

}  // namespace

void* operator new(size_t size) { return CountedAlloc(size); }
void* operator new[](size_t size) { return CountedAlloc(size); }
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
void operator delete(void* p, size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, size_t) noexcept { CountedFree(p); }

namespace {

// ---- Records and sinks -----------------------------------------------------

const int32_t kAlgoIds[] = {1, 2, 10, 11, 20};

struct SSize {
  const char* label;
  size_t bytes;
};
const SSize kSizes[] = {
    {"1KB", 1000}, {"100KB", 100 * 1000}, {"1MB", 1000 * 1000}, {"10MB", 10 * 1000 * 1000}};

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

enum class Sink { kNoOp, kDevNull };

// For its lifetime, trace messages go to the no-op sink, or to the platform's
// real output, switched on for standard error, pointing at /dev/null.
class SinkScope {
 public:
  explicit SinkScope(Sink sink) {
    if (sink == Sink::kNoOp) {
      C_Debug::GetInstance().SetSink(&DropMessage, nullptr);
      return;
    }
    setenv("BQX_TRACE", "stderr", 1);
    C_Debug::GetInstance().Configure();
    C_Debug::GetInstance().SetSink(nullptr, nullptr);
    std::fflush(stderr);
    savedStderr = dup(STDERR_FILENO);
    const int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) {
      dup2(devNull, STDERR_FILENO);
      close(devNull);
    }
  }
  ~SinkScope() {
    if (savedStderr >= 0) {
      dup2(savedStderr, STDERR_FILENO);
      close(savedStderr);
      unsetenv("BQX_TRACE");
      C_Debug::GetInstance().Configure();
    }
    C_Debug::GetInstance().SetSink(&DropMessage, nullptr);
  }
  SinkScope(const SinkScope&) = delete;
  SinkScope& operator=(const SinkScope&) = delete;

 private:
  int savedStderr = -1;
};

// ---- Benchmarks ------------------------------------------------------------

void RegisterAlgorithms() {
  CRouter& router = CRouter::GetInstance();
  router.Clear();
  AddExampleAlgorithms(router);
}

void FindEcuVariantBench(benchmark::State& state, RecordCache* cache, int32_t algoId,
                         size_t bytes, Sink sink) {
  const SGeneratedRecord& record = cache->Get(algoId, bytes);
  const char* data = record.text.data();
  const int32_t len = static_cast<int32_t>(record.text.size());
  char out[256];
  SinkScope scope(sink);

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
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}

// The console report, showing of repeated runs only the fastest, and at the
// end the table of targets.
class CTargetReporter : public benchmark::ConsoleReporter {
 public:
  explicit CTargetReporter(RecordCache& records)
      : benchmark::ConsoleReporter(OO_None), cache(records) {}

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
    out << "\nTargets, no-op sink (fastest run): time at 1 MB as a multiple of the baseline's\n"
           "(at most 10), growth of time per byte from 1 MB to 10 MB (at most 1.25), heap\n"
           "peak per record byte at 10 MB\n"
        << std::left << std::setw(6) << "id" << std::setw(14) << "x baseline" << std::setw(10)
        << "growth" << "peak/byte\n";
    for (int32_t id : kAlgoIds) {
      const std::string suffix = "/id:" + std::to_string(id) + "/";
      const Result* base = Find("Baseline" + suffix + "1MB");
      const Result* small = Find("FindEcuVariant" + suffix + "1MB/sink:noop");
      const Result* large = Find("FindEcuVariant" + suffix + "10MB/sink:noop");
      out << std::setw(6) << id << std::fixed << std::setprecision(2) << std::setw(14);
      if (base != nullptr && small != nullptr) {
        out << small->seconds / base->seconds;
      } else {
        out << "-";
      }
      out << std::setw(10);
      if (small != nullptr && large != nullptr) {
        // The records are about 1 MB and 10 MB: compare per byte exactly.
        const double smallBytes = static_cast<double>(cache.Get(id, kSizes[2].bytes).text.size());
        const double largeBytes = static_cast<double>(cache.Get(id, kSizes[3].bytes).text.size());
        out << (large->seconds / largeBytes) / (small->seconds / smallBytes);
      } else {
        out << "-";
      }
      if (large != nullptr) {
        out << large->peakPerByte;
      } else {
        out << "-";
      }
      out << "\n";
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
      const std::string noop = "FindEcuVariant" + suffix + "/sink:noop";
      const std::string devNull = "FindEcuVariant" + suffix + "/sink:devnull";
      benchmark::internal::Benchmark* registered[] = {
          benchmark::RegisterBenchmark(("Baseline" + suffix).c_str(), BaselineBench, &cache, id,
                                       size.bytes),
          benchmark::RegisterBenchmark(noop.c_str(), FindEcuVariantBench, &cache, id, size.bytes,
                                       Sink::kNoOp),
          benchmark::RegisterBenchmark(devNull.c_str(), FindEcuVariantBench, &cache, id,
                                       size.bytes, Sink::kDevNull),
      };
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
