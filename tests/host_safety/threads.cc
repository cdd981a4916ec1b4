// A host whose threads call the library at the same time.
//
//   host_safety_threads MODULE CONFIGURATION MODE
//
// MODE same_id: four threads look up the same algorithm ID in loops, each
//   with a record of its own and so an answer of its own; every answer must
//   be the one that record gets when asked alone. For IDs 1, 10, 11 and 20.
// MODE different_ids: one thread per algorithm ID, each in a loop.
// MODE destroy_create: one thread destroys and creates in turn while six
//   look up: each answer is the right one or none, never another; each Create
//   gives 1. The work is fixed: the lookups' rounds, and at most one
//   Destroy/Create cycle for each lookup. A lookup that waits goes in before
//   the next Destroy or Create, so the lookups end long before the cycles
//   run out; where the looping thread overtook waiting lookups again and
//   again, the cycles run out first, and that fails.
// MODE first_calls: threads started together make their very first calls,
//   Create and then a lookup, on a freshly loaded module, many times over.
//
// The module is copied with CONFIGURATION into a fresh folder. Exit status 0
// when every answer was right; otherwise a line for the first wrong one.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host.h"
#include "support/record_generator.h"

namespace {

using host::Request;

// The record a thread asks about, and the answer that record gets alone.
using Jobs = std::vector<Request>;

// What the threads found, gathered; the first problem wins.
class Findings {
 public:
  void Problem(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    if (first.empty()) first = text;
  }
  std::string First() {
    std::lock_guard<std::mutex> lock(mutex);
    return first;
  }
  bool Any() { return !First().empty(); }

  std::atomic<long> exact{0};
  std::atomic<long> none{0};

 private:
  std::mutex mutex;
  std::string first;
};

// A record of about bytes for algoId; its answer is its middle candidate.
Request Generated(int32_t algoId, size_t bytes) {
  const SGeneratedRecord record = GenerateRecord(algoId, bytes);
  return Request{algoId, record.text, record.answer};
}

// Each job asked alone must get its known answer: the serial answers that
// the threads are held to.
std::string CheckSerially(const LoadedModule& module, const std::vector<Jobs>& jobs) {
  for (const Jobs& list : jobs) {
    for (const Request& job : list) {
      const std::string got = host::Ask(module, job.algoId, job.record);
      if (got != job.answer) {
        return "asked alone, algorithm " + std::to_string(job.algoId) + " answered " + host::Shown(got) +
               ", expected " + host::Shown(job.answer);
      }
    }
  }
  return std::string();
}

// Starts one thread per job list, all released at once; each asks its jobs
// rounds times. With noneAllowed an answer may also be missing. While they
// run, alongside() runs on a thread of its own, until all lookups are done.
template <typename Alongside>
void LookUpTogether(const LoadedModule& module, const std::vector<Jobs>& jobs, int rounds, bool noneAllowed,
                    Findings& findings, Alongside alongside) {
  std::atomic<bool> go{false};
  std::atomic<size_t> running{jobs.size()};
  std::vector<std::thread> threads;
  for (const Jobs& list : jobs) {
    threads.emplace_back([&module, &list, rounds, noneAllowed, &findings, &go, &running] {
      while (!go) std::this_thread::yield();
      for (int round = 0; round < rounds && !findings.Any(); ++round) {
        for (const Request& job : list) {
          const std::string got = host::Ask(module, job.algoId, job.record);
          if (got == job.answer) {
            ++findings.exact;
          } else if (got.empty() && noneAllowed) {
            ++findings.none;
          } else {
            findings.Problem("among threads, algorithm " + std::to_string(job.algoId) + " answered " +
                             host::Shown(got) + ", alone " + host::Shown(job.answer));
          }
        }
      }
      --running;
    });
  }
  std::thread other([&] {
    while (!go) std::this_thread::yield();
    while (running > 0 && !findings.Any()) alongside();
  });
  go = true;
  for (std::thread& thread : threads) thread.join();
  other.join();
}

void Nothing() {}

int SameId(const LoadedModule& module) {
  for (int32_t algoId : {1, 10, 11, 20}) {
    std::vector<Jobs> jobs;
    for (size_t t = 0; t < 4; ++t) jobs.push_back({Generated(algoId, 700 * (t + 1))});
    if (std::string problem = CheckSerially(module, jobs); !problem.empty()) return host::Fail("%s", problem.c_str());
    Findings findings;
    host::Step() = "same-ID lookups";
    LookUpTogether(module, jobs, 200, false, findings, Nothing);
    if (findings.Any()) return host::Fail("ID %d: %s", static_cast<int>(algoId), findings.First().c_str());
  }
  return 0;
}

// One thread per algorithm ID of the example (and one for an ID not
// configured), each with the example record and a generated one.
std::vector<Jobs> JobPerId() {
  std::vector<Jobs> jobs;
  for (const Request& request : host::ExampleRequests()) {
    Jobs list{request};
    if (!request.answer.empty()) list.push_back(Generated(request.algoId, 1500));
    jobs.push_back(list);
  }
  return jobs;
}

int DifferentIds(const LoadedModule& module) {
  const std::vector<Jobs> jobs = JobPerId();
  if (std::string problem = CheckSerially(module, jobs); !problem.empty()) return host::Fail("%s", problem.c_str());
  Findings findings;
  host::Step() = "lookups on different IDs";
  LookUpTogether(module, jobs, 300, false, findings, Nothing);
  return findings.Any() ? host::Fail("%s", findings.First().c_str()) : 0;
}

int DestroyCreate(const LoadedModule& module) {
  const std::vector<Jobs> jobs = JobPerId();
  if (std::string problem = CheckSerially(module, jobs); !problem.empty()) return host::Fail("%s", problem.c_str());
  constexpr int kRounds = 300;
  long lookups = 0;
  for (const Jobs& list : jobs) lookups += kRounds * static_cast<long>(list.size());
  const long maxCycles = lookups / 2;
  Findings findings;
  long cycles = 0;
  host::Step() = "lookups while another thread destroys and creates";
  LookUpTogether(module, jobs, kRounds, true, findings, [&] {
    if (cycles == maxCycles) {
      findings.Problem("lookups starved: " + std::to_string(cycles) + " Destroy/Create cycles while " +
                       std::to_string(findings.exact + findings.none) + " of " + std::to_string(lookups) +
                       " lookups were done");
      return;
    }
    module.destroy();
    if (module.create() != 1) findings.Problem("a Create among lookups did not give 1");
    ++cycles;
  });
  if (findings.Any()) return host::Fail("%s", findings.First().c_str());
  // Whatever happened in between, the library is whole afterwards.
  if (module.create() != 1) return host::Fail("Create after the threads did not give 1");
  if (std::string problem = host::CheckAnswers(module, true); !problem.empty()) {
    return host::Fail("after the threads: %s", problem.c_str());
  }
  std::printf("%ld Destroy/Create cycles; %ld exact answers, %ld none\n", cycles, findings.exact.load(),
              findings.none.load());
  return 0;
}

int FirstCalls(const std::string& path) {
  const std::vector<Request>& requests = host::ExampleRequests();
  for (int round = 0; round < 25; ++round) {
    LoadedModule module(path);
    if (!module.Ok()) return host::Fail("loading %s: %s", path.c_str(), module.error.c_str());
    Findings findings;
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 6; ++t) {
      threads.emplace_back([&, t] {
        const Request& request = requests[t % requests.size()];
        while (!go) std::this_thread::yield();
        if (module.create() != 1) findings.Problem("a concurrent first Create did not give 1");
        const std::string got = host::Ask(module, request.algoId, request.record);
        if (got != request.answer) {
          findings.Problem("after a concurrent first Create, algorithm " + std::to_string(request.algoId) +
                           " answered " + host::Shown(got) + ", expected " + host::Shown(request.answer));
        }
      });
    }
    host::Step() = "concurrent first calls";
    go = true;
    for (std::thread& thread : threads) thread.join();
    if (findings.Any()) return host::Fail("round %d: %s", round, findings.First().c_str());
    if (std::string problem = host::CheckAnswers(module, true); !problem.empty()) {
      return host::Fail("round %d, after the threads: %s", round, problem.c_str());
    }
    module.destroy();
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  host::Args args;
  if (!host::ParseArgs(argc, argv, "same_id|different_ids|destroy_create|first_calls", args)) return 2;
  host::ReportCrashes();
  const host::CModuleCopy copy(args.module, args.configuration);
  if (!copy.Problem().empty()) return host::Fail("%s", copy.Problem().c_str());
  const std::string path = copy.Module().string();
  if (args.mode == "first_calls") return FirstCalls(path);

  LoadedModule module(path);
  if (!module.Ok()) return host::Fail("loading %s: %s", path.c_str(), module.error.c_str());
  if (module.create() != 1) return host::Fail("Create did not give 1 with the example configuration");
  if (args.mode == "same_id") return SameId(module);
  if (args.mode == "different_ids") return DifferentIds(module);
  if (args.mode == "destroy_create") return DestroyCreate(module);
  return host::Fail("unknown mode %s", args.mode.c_str());
}
