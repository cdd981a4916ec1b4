// Speed and memory of FindEcuVariant, called as a host calls it, with every
// record in a process of its own: the driver generates a record, writes it
// to a file and starts this program again on it; that process maps the file
// (so that its allocator has served nothing before the library's first
// call), times the call against a memchr split of the same record in the
// same process, and reports one line back. A table at the end reads the
// targets off every row.
//
//   bqx_bench_fresh [--quick] [--filter=TEXT] [--runs=N]
//                              the driver: every row (or those whose label
//                              holds TEXT), each in N processes (3; the rows
//                              that growth is read from, N + 2), of which
//                              the one whose calls ran fastest is shown,
//                              with the median ratio of all of them;
//                              --quick leaves out the 100 MB records
//   bqx_bench_fresh --run FILE ID TRACE REPS    one row (the driver's child)
//
// In a row's process the first call is timed on its own (a host that calls
// once pays its page faults; growth is read from these, the fastest of the
// row's processes) and counted: heap bytes at its peak above the
// level before it, per record byte, and its allocations; then calls and
// splits alternate REPS times, and the fastest and the median of each are
// kept (the targets are read from the medians). A second
// call's allocations are counted too: a record the object has seen costs
// none once its storage is kept.

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "bench/heap_tally.h"
#include "interface/exports.h"
#include "interface/router.h"
#include "tests/support/example_algorithms.h"
#include "tests/support/record_generator.h"
#include "trace/debug.h"

using bench::HeapTally;
using bench::Tally;
using bqx::C_Debug;
using bqx::CRouter;

extern char** environ;

namespace {

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// What any parser must at least do: one pass that cuts the record at every
// "|" into the fields' positions and lengths.
size_t Split(const char* data, size_t len) {
  const char* p = data;
  const char* const end = p + len;
  size_t fields = 0;
  size_t total = 0;
  while (p < end) {
    const void* bar = std::memchr(p, '|', static_cast<size_t>(end - p));
    const char* fieldEnd = bar != nullptr ? static_cast<const char*>(bar) : end;
    total += static_cast<size_t>(fieldEnd - p);
    ++fields;
    p = fieldEnd + 1;
  }
  return fields + total;
}

volatile size_t gSink;

// The middle one of values (the mean of the middle two of an even number).
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// ---- One row, in its own process -------------------------------------------

int RunRow(const char* file, int32_t algoId, const std::string& trace, int reps) {
  if (trace == "file") {
    setenv("BQX_TRACE", "/dev/null", 1);
  } else if (trace == "stderr") {
    const int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) {
      dup2(devNull, STDERR_FILENO);
      close(devNull);
    }
    setenv("BQX_TRACE", "stderr", 1);
  } else {
    unsetenv("BQX_TRACE");
  }
  const int fd = open(file, O_RDONLY);
  struct stat st {};
  if (fd < 0 || fstat(fd, &st) != 0 || st.st_size <= 0) return 2;
  const size_t len = static_cast<size_t>(st.st_size);
  void* mapped = mmap(nullptr, len, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (mapped == MAP_FAILED) return 2;
  const char* data = static_cast<const char*>(mapped);
  // The record's pages are read once, as a host's record would be in memory.
  gSink = Split(data, len);

  C_Debug::GetInstance().Configure();
  AddExampleAlgorithms(CRouter::GetInstance());
  char out[256];
  int32_t outLen = sizeof out;
  HeapTally& tally = Tally();

  auto call = [&] {
    outLen = sizeof out;
    return FindEcuVariant(algoId, data, static_cast<int32_t>(len), out, &outLen);
  };
  const size_t before = tally.inUse;
  tally.peak = before;
  const size_t allocationsBefore = tally.allocations;
  double t0 = Now();
  const bool found = call();
  const double first = Now() - t0;
  const size_t peak = tally.peak - before;
  const size_t allocations = tally.allocations - allocationsBefore;
  const std::string answer = found ? std::string(out, static_cast<size_t>(outLen)) : std::string("-");
  const size_t allocationsSecond = tally.allocations;
  call();
  const size_t second = tally.allocations - allocationsSecond;

  // Small records are timed in batches, so that the clock costs nothing.
  const size_t batch = std::max<size_t>(1, (256u << 10) / len);
  std::vector<double> calls;
  std::vector<double> splits;
  for (int r = 0; r < reps; ++r) {
    t0 = Now();
    for (size_t b = 0; b < batch; ++b) gSink = Split(data, len);
    splits.push_back((Now() - t0) / static_cast<double>(batch));
    t0 = Now();
    for (size_t b = 0; b < batch; ++b) call();
    calls.push_back((Now() - t0) / static_cast<double>(batch));
  }
  const double best = *std::min_element(calls.begin(), calls.end());
  const double bestSplit = *std::min_element(splits.begin(), splits.end());
  std::printf("%zu %.9g %.9g %.9g %.6f %zu %zu %.9g %.9g %s\n", len, best, bestSplit, first,
              static_cast<double>(peak) / static_cast<double>(len), allocations, second, Median(calls), Median(splits),
              answer.c_str());
  CRouter::GetInstance().Clear();
  munmap(mapped, len);
  return 0;
}

// ---- The driver -------------------------------------------------------------

struct SRow {
  std::string group;  // the target the row belongs to
  std::string label;
  int32_t algoId;
  size_t bytes;
  SRecordOptions options;
  std::string trace = "off";
  std::string literal;  // when not empty, the record itself, answered by literalAnswer
  std::string literalAnswer;
  // Results.
  bool ran = false;
  size_t len = 0;
  double seconds = 0;
  double split = 0;
  double first = 0;
  double peakPerByte = 0;
  size_t allocations = 0;
  size_t secondAllocations = 0;
  double medianCall = 0;
  double medianSplit = 0;
  // The median over the row's processes of each one's median call over its
  // median split.
  double medianRatio = 0;
  std::string answer;
  std::string expected;
};

const int32_t kIds[] = {1, 2, 10, 11, 20};

std::vector<SRow> AllRows(bool quick) {
  std::vector<SRow> rows;
  auto add = [&](const std::string& group, int32_t id, size_t bytes, const char* size, SRecordOptions options,
                 const std::string& trace, const std::string& what) {
    SRow row;
    row.group = group;
    row.label = "id " + std::to_string(id) + ", " + size + ", " + what + (trace == "off" ? "" : ", trace " + trace);
    row.algoId = id;
    row.bytes = bytes;
    row.options = options;
    row.trace = trace;
    rows.push_back(row);
  };
  const SRecordOptions typical;
  SRecordOptions shortFields;
  shortFields.shape = ERecordShape::kShortFields;
  SRecordOptions longFields;
  longFields.shape = ERecordShape::kLongFields;
  SRecordOptions manyIdent;
  manyIdent.extraIdentParams = 100000;
  SRecordOptions shortManyIdent = shortFields;
  shortManyIdent.extraIdentParams = 100000;
  SRecordOptions bare;
  bare.shape = ERecordShape::kBareCandidates;
  const size_t kMB = 1000 * 1000;
  for (int32_t id : kIds) {
    add("1 typical, trace off", id, kMB, "1 MB", typical, "off", "typical");
    add("1 typical, trace off", id, 10 * kMB, "10 MB", typical, "off", "typical");
  }
  for (int32_t id : kIds) {
    add("2 typical, trace to /dev/null", id, kMB, "1 MB", typical, "file", "typical");
    add("2 typical, trace to /dev/null", id, 10 * kMB, "10 MB", typical, "file", "typical");
  }
  for (size_t longest : {32000, 32600, 32700, 32800}) {
    SRecordOptions step;
    step.longestField = longest;
    add("2 longest field, trace to /dev/null", 1, 300 * 1000, "300 KB", step, "file",
        "longest field " + std::to_string(longest));
  }
  for (int32_t id : kIds) add("3 small record", id, 300, "300 B", typical, "off", "typical");
  add("3 small record", 1, 39, "39 B", typical, "off", "one candidate");
  rows.back().literal = "1|IsoCode|ISO1|1|7|ECU_A|1|IsoCode|ISO1";
  rows.back().literalAnswer = "7|ECU_A";
  for (int32_t id : {10, 11, 20}) {
    add("4 long fields", id, kMB, "1 MB", longFields, "off", "long fields");
    add("4 long fields", id, 10 * kMB, "10 MB", longFields, "off", "long fields");
  }
  add("5 many identification parameters", 11, kMB, "1 MB + 100 000 ident", manyIdent, "off", "100 000 ident");
  // The parameters alone take about 1.8 MB, so the record above holds the
  // three planted candidates only, whose expectations are all delivered
  // early on; here a megabyte of candidates follows them, whose
  // expectations are mostly never delivered: every parameter is looked at.
  add("5 many identification parameters", 11, 2800 * 1000, "2.8 MB: 100 000 ident + 1 MB", manyIdent, "off",
      "100 000 ident, candidates");
  if (!quick) {
    for (int32_t id : kIds) add("6 growth", id, 100 * kMB, "100 MB", typical, "off", "typical");
  }
  for (int32_t id : kIds) {
    add("7 peak", id, kMB, "1 MB", shortFields, "off", "short fields");
    add("7 peak", id, kMB, "1 MB", longFields, "off", "long fields");
    add("7 peak", id, kMB, "1 MB + 100 000 ident", manyIdent, "off", "100 000 ident");
    add("7 peak", id, kMB, "1 MB + 100 000 ident", shortManyIdent, "off", "short fields, 100 000 ident");
    add("7 peak", id, kMB, "1 MB", bare, "off", "bare candidates");
  }
  return rows;
}

bool RunOnce(const std::string& self, SRow& row, const std::string& file, const std::string& id,
             const std::string& repsText);

bool RunChild(const std::string& self, SRow& row, const std::string& file, int runs) {
  SGeneratedRecord record;
  if (row.literal.empty()) {
    record = GenerateShapedRecord(row.algoId, row.bytes, row.options);
  } else {
    record.text = row.literal;
    record.answer = row.literalAnswer;
  }
  // The group rule answers only with one or two identification parameters.
  const bool groupWithoutAnswer = row.algoId == 20 && row.options.extraIdentParams > 0;
  row.expected = record.answer.empty() || groupWithoutAnswer ? "-" : record.answer;
  FILE* f = std::fopen(file.c_str(), "wb");
  if (f == nullptr) return false;
  std::fwrite(record.text.data(), 1, record.text.size(), f);
  std::fclose(f);
  // Enough repetitions for a few hundred megabytes of calls, three at least.
  const int reps = static_cast<int>(std::max<size_t>(3, std::min<size_t>(300, (300u << 20) / record.text.size())));
  const std::string id = std::to_string(row.algoId);
  const std::string repsText = std::to_string(reps);
  bool ran = false;
  std::vector<double> medians;
  for (int run = 0; run < runs; ++run) {
    SRow result = row;
    if (!RunOnce(self, result, file, id, repsText)) continue;
    medians.push_back(result.medianCall / result.medianSplit);
    // Of several processes, the one whose calls ran fastest, with its own
    // split; the first call the fastest of any process.
    const double first = ran ? std::min(row.first, result.first) : result.first;
    if (!ran || result.seconds < row.seconds) row = result;
    row.first = first;
    ran = true;
  }
  if (ran) row.medianRatio = Median(medians);
  std::remove(file.c_str());
  return ran;
}

bool RunOnce(const std::string& self, SRow& row, const std::string& file, const std::string& id,
             const std::string& repsText) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::vector<char*> argv = {const_cast<char*>(self.c_str()),
                             const_cast<char*>("--run"),
                             const_cast<char*>(file.c_str()),
                             const_cast<char*>(id.c_str()),
                             const_cast<char*>(row.trace.c_str()),
                             const_cast<char*>(repsText.c_str()),
                             nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  std::string output;
  char buffer[512];
  ssize_t got = 0;
  while (spawned == 0 && (got = read(pipeFds[0], buffer, sizeof buffer)) > 0)
    output.append(buffer, static_cast<size_t>(got));
  close(pipeFds[0]);
  int status = 0;
  if (spawned == 0) waitpid(pid, &status, 0);
  if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  char answer[256] = {};
  if (std::sscanf(output.c_str(), "%zu %lf %lf %lf %lf %zu %zu %lf %lf %255s", &row.len, &row.seconds, &row.split,
                  &row.first, &row.peakPerByte, &row.allocations, &row.secondAllocations, &row.medianCall,
                  &row.medianSplit, answer) != 10) {
    return false;
  }
  row.answer = answer;
  row.ran = true;
  return true;
}

}  // namespace

namespace {

std::string Fixed(double value, int digits = 2) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

std::string Micros(double seconds) { return seconds >= 1e-3 ? Fixed(seconds * 1e6, 0) : Fixed(seconds * 1e6, 2); }

int Drive(const std::string& self, bool quick, const std::string& filter, int runs) {
  std::vector<SRow> rows = AllRows(quick);
  const char* const tmp = std::getenv("TMPDIR");
  const std::string file =
      std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/bqx_bench_record." + std::to_string(getpid());
  std::printf("%-36s %-44s %12s %12s %7s %7s %7s %8s %7s %s\n", "target", "row", "call us", "split us", "ratio",
              "median", "first", "peak/B", "allocs", "answer");
  for (SRow& row : rows) {
    if (!filter.empty() && (row.group + " " + row.label).find(filter) == std::string::npos) continue;
    // The growth is read from single first calls: their rows get more
    // processes.
    const bool growthRow = row.group.compare(0, 2, "1 ") == 0 || row.group.compare(0, 2, "6 ") == 0;
    if (!RunChild(self, row, file, growthRow ? runs + 2 : runs)) {
      std::printf("%-36s %-44s failed\n", row.group.c_str(), row.label.c_str());
      continue;
    }
    std::printf("%-36s %-44s %12s %12s %7s %7s %7s %8s %3zu/%-3zu %s\n", row.group.c_str(), row.label.c_str(),
                Micros(row.seconds).c_str(), Micros(row.split).c_str(), Fixed(row.seconds / row.split).c_str(),
                Fixed(row.medianRatio).c_str(), Fixed(row.first / row.split).c_str(), Fixed(row.peakPerByte).c_str(),
                row.allocations, row.secondAllocations,
                row.answer == row.expected ? "ok" : ("WRONG " + row.answer).c_str());
    std::fflush(stdout);
  }

  // The targets, read off the rows that ran.
  auto worst = [&](const std::string& prefix, auto value, const char** where) {
    double most = -1;
    for (const SRow& row : rows) {
      if (!row.ran || row.group.compare(0, prefix.size(), prefix) != 0) continue;
      const double v = value(row);
      if (v > most) {
        most = v;
        *where = row.label.c_str();
      }
    }
    return most;
  };
  auto fastest = [](const SRow& row) { return row.seconds / row.split; };
  auto ratio = [](const SRow& row) { return row.medianRatio; };
  std::printf(
      "\nTargets (the median call over the median split of the same record in the same process,\n"
      "the median of the row's processes; in brackets the worst ratio of the fastest ones):\n");
  auto line = [](const char* what, double value, double limit, const char* where) {
    if (value < 0) {
      std::printf("  %-58s -\n", what);
      return;
    }
    std::printf("  %-58s %6s (at most %s) %s  [%s]\n", what, Fixed(value).c_str(), Fixed(limit).c_str(),
                value <= limit ? "held" : "MISSED", where);
  };
  // A ratio's line: the worst median of the rows whose group begins with
  // prefix and that keep says, and the worst fastest ratio beside it.
  auto ratioLine = [&](const char* what, const std::string& prefix, double limit, auto keep) {
    const char* where = "";
    const char* unused = "";
    const double v = worst(
        prefix, [&](const SRow& row) { return keep(row) ? ratio(row) : -1; }, &where);
    const double f = worst(
        prefix, [&](const SRow& row) { return keep(row) ? fastest(row) : -1; }, &unused);
    if (v < 0) {
      std::printf("  %-58s -\n", what);
      return;
    }
    std::printf("  %-58s %6s (at most %s) %s  (%s)  [%s]\n", what, Fixed(v).c_str(), Fixed(limit).c_str(),
                v <= limit ? "held" : "MISSED", Fixed(f).c_str(), where);
  };
  auto any = [](const SRow&) { return true; };
  auto parseOnly = [](const SRow& row) { return row.algoId == 1 || row.algoId == 2; };
  const char* where = "";
  double v = 0;
  ratioLine("1 typical records, trace off, 1 and 10 MB, IDs 1, 2: worst", "1 ", 1.2, parseOnly);
  ratioLine("1 typical records, trace off, 1 and 10 MB, IDs 10, 11, 20", "1 ", 1.6,
            [&](const SRow& row) { return !parseOnly(row); });
  ratioLine("2 trace to /dev/null, 1 and 10 MB: worst ratio", "2 typical", 2.5, any);
  {
    double least = 1e30;
    double most = 0;
    for (const SRow& row : rows) {
      if (!row.ran || row.group != "2 longest field, trace to /dev/null") continue;
      least = std::min(least, ratio(row));
      most = std::max(most, ratio(row));
    }
    if (most > 0) {
      line("2 longest field 32 000-32 800, trace to /dev/null: worst ratio", most, 2.5, "");
      line("2   step: slowest / fastest of those", most / least, 1.25, "");
    }
  }
  ratioLine("3 records of about 300 bytes: worst ratio", "3 ", 1.8, [](const SRow& row) { return row.len >= 100; });
  v = worst(
      "3 ", [&](const SRow& row) { return row.len < 100 ? ratio(row) : -1; }, &where);
  if (v >= 0)
    std::printf("  %-58s %6s (the export's own work weighs most here)\n", "3 the 39-byte record: ratio",
                Fixed(v).c_str());
  v = worst(
      "3 ", [](const SRow& row) { return static_cast<double>(row.secondAllocations); }, &where);
  line("3 small records: allocations in a second call", v, 0, where);
  ratioLine("4 long fields, IDs 10, 11, 20, 1 and 10 MB: worst ratio", "4 ", 2.5, any);
  ratioLine("5 ID 11, 100 000 identification parameters: ratio", "5 ", 2.5, any);
  v = worst(
      "5 ", [](const SRow& row) { return static_cast<double>(row.allocations); }, &where);
  line("5   allocations in the call (none per parameter)", v, 100, where);
  // Growth: the first call of each process, per byte, from one size to the next.
  for (int32_t id : kIds) {
    const SRow* sizes[3] = {nullptr, nullptr, nullptr};
    for (const SRow& row : rows) {
      if (!row.ran || row.algoId != id || row.options.shape != ERecordShape::kTypical ||
          row.options.extraIdentParams != 0 || row.trace != "off" || row.options.longestField != 0) {
        continue;
      }
      if (row.bytes == 1000 * 1000) sizes[0] = &row;
      if (row.bytes == 10 * 1000 * 1000) sizes[1] = &row;
      if (row.bytes == 100 * 1000 * 1000) sizes[2] = &row;
    }
    auto perByte = [](const SRow* row) { return row->first / static_cast<double>(row->len); };
    std::string what = "6 growth per 10x, first call, ID " + std::to_string(id) + ": 1->10 MB";
    if (sizes[0] != nullptr && sizes[1] != nullptr) {
      line(what.c_str(), perByte(sizes[1]) / perByte(sizes[0]), 1.25, "");
    }
    what = "6 growth per 10x, first call, ID " + std::to_string(id) + ": 10->100 MB";
    if (sizes[1] != nullptr && sizes[2] != nullptr) {
      line(what.c_str(), perByte(sizes[2]) / perByte(sizes[1]), 1.25, "");
    }
  }
  v = worst(
      "", [](const SRow& row) { return row.len >= 1000 ? row.peakPerByte : -1; }, &where);
  line("7 heap peak of a call per record byte, every row of 1 KB or more", v, 2, where);
  v = worst(
      "", [](const SRow& row) { return row.len < 1000 ? row.peakPerByte * row.len : -1; }, &where);
  if (v >= 0) std::printf("  %-58s %6.0f bytes  [%s]\n", "7 heap peak of a call on the smaller records", v, where);
  bool answers = true;
  for (const SRow& row : rows) answers = answers && (!row.ran || row.answer == row.expected);
  std::printf("  answers: %s\n", answers ? "all as generated" : "SOME WRONG");
  return answers ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "--run") == 0) {
    return RunRow(argv[2], static_cast<int32_t>(std::atoi(argv[3])), argv[4], std::atoi(argv[5]));
  }
  bool quick = false;
  std::string filter;
  int runs = 3;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--quick") {
      quick = true;
    } else if (arg.rfind("--filter=", 0) == 0) {
      filter = arg.substr(9);
    } else if (arg.rfind("--runs=", 0) == 0) {
      runs = std::max(1, std::atoi(arg.c_str() + 7));
    } else {
      std::fprintf(stderr, "usage: %s [--quick] [--filter=TEXT] [--runs=N]\n", argv[0]);
      return 2;
    }
  }
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 2;
  self[n] = '\0';
  return Drive(self, quick, filter, runs);
}
