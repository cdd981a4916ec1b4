// Speed of a whole recognition, FindEcuVariant as a host calls it, for every
// algorithm ID on generated host records from about 1 KB to 10 MB, against a
// baseline that only cuts the same record at every "|".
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

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "algorithms/cnh_algo.h"
#include "algorithms/fiat_algo.h"
#include "algorithms/mercedes_algo.h"
#include "algorithms/psa_algo.h"
#include "algorithms/renault_algo.h"
#include "interface/exports.h"
#include "interface/router.h"
#include "tests/support/record_generator.h"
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
// real output with standard error pointing at /dev/null.
class SinkScope {
 public:
  explicit SinkScope(Sink sink) {
    if (sink == Sink::kNoOp) {
      C_Debug::GetInstance().SetSink(&DropMessage, nullptr);
      return;
    }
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
  router.Add(std::make_unique<CFiatAlgo>(1, SFiatParameters{"IsoCode"}));
  router.Add(std::make_unique<CCNHAlgo>(2));
  router.Add(std::make_unique<CRenaultAlgo>(
      10, SRenaultParameters{"DiagVersion", "SoftVersion1", "SoftVersion2"}));
  router.Add(std::make_unique<CPsaAlgo>(11));
  router.Add(std::make_unique<CMercedesAlgo>(20, SMercedesParameters{"DIAG", "MB_NUMBER"}));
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

}  // namespace

int main(int argc, char** argv) {
  RegisterAlgorithms();
  C_Debug::GetInstance().SetSink(&DropMessage, nullptr);
  RecordCache cache;

  for (const SSize& size : kSizes) {
    for (int32_t id : kAlgoIds) {
      const std::string suffix = "/id:" + std::to_string(id) + "/" + size.label;
      benchmark::RegisterBenchmark(("Baseline" + suffix).c_str(), BaselineBench, &cache, id,
                                   size.bytes)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(("FindEcuVariant" + suffix + "/sink:noop").c_str(),
                                   FindEcuVariantBench, &cache, id, size.bytes, Sink::kNoOp)
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(("FindEcuVariant" + suffix + "/sink:devnull").c_str(),
                                   FindEcuVariantBench, &cache, id, size.bytes, Sink::kDevNull)
          ->Unit(benchmark::kMicrosecond);
    }
  }

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  CRouter::GetInstance().Clear();
  return 0;
}
