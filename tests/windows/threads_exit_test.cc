// A Windows host that calls the library from many threads at once and from
// its exit handlers, as hosts do. The DLL is loaded from a folder that holds
// the example configuration; CASES is tests/windows/cases.tsv, the requests
// it answers.
//
//   bqx_threads_exit_test.exe threads DLL CASES
//     Threads look up the same request, requests of the same algorithm ID and
//     requests of different IDs, all at once: every answer is the one a single
//     thread gets. Then one thread destroys and creates the objects over and
//     over meanwhile: every answer is the right one or none, never another.
//   bqx_threads_exit_test.exe exit DLL CASES
//     Calls from an exit handler registered before the first Create and from a
//     global object's destructor, which then unloads the library.
//   bqx_threads_exit_test.exe exit-busy DLL CASES
//     The same while threads still look up and change the objects as the
//     process ends, so that they are stopped inside the library; the library
//     stays loaded until the process is gone.
// Exits 0 when every check passed, and in the exit modes only then; a crash or
// a hang at exit is a failure of its own.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "checks.h"
#include "support.h"

namespace {

using test::CLoadedLibrary;
using test::SRequest;
using test::Utf8;

// Every answer is compared with the one a single thread got, all of it: the
// result, the stored length and the buffer's bytes.
using SResult = CLoadedLibrary::SResult;

bool Same(const SResult& a, const SResult& b) { return a.found == b.found && a.outLen == b.outLen && a.out == b.out; }

// No answer at all: false, with the length and the buffer untouched.
bool Nothing(const SResult& result) {
  return !result.found && result.outLen == 64 && result.out == std::string(64, 'o');
}

struct SShared {
  const CLoadedLibrary* library = nullptr;
  std::vector<SRequest> requests;
  std::vector<SResult> serial;  // the answer to each request on one thread
  std::atomic<bool> stop{false};
  std::atomic<long> changes{0};       // Destroy and Create pairs made
  std::atomic<long> createFailed{0};  // a Create that did not return 1
};

// One looking-up thread: the requests it asks in turn, how many times (0:
// until stop), whether an answer of nothing passes (while the objects change).
struct SWorker {
  SShared* shared = nullptr;
  std::vector<size_t> order;
  long rounds = 0;
  bool nothingPasses = false;
  long right = 0;
  long nothing = 0;
  std::atomic<long> wrong{0};
  std::string firstWrong;
};

DWORD WINAPI LookUp(void* argument) {
  SWorker& worker = *static_cast<SWorker*>(argument);
  const SShared& shared = *worker.shared;
  for (long round = 0; worker.rounds == 0 || round < worker.rounds; ++round) {
    if (shared.stop.load()) break;
    for (size_t index : worker.order) {
      const SRequest& request = shared.requests[index];
      const SResult result = shared.library->Find(request.algoId, request.record);
      if (Same(result, shared.serial[index])) {
        ++worker.right;
      } else if (worker.nothingPasses && Nothing(result)) {
        ++worker.nothing;
      } else {
        // Written once, before the count shows it, so that a reader who sees
        // the count sees the text whole.
        if (worker.wrong.load() == 0) {
          worker.firstWrong = "ID " + std::to_string(request.algoId) + " " + request.record + ": " +
                              (result.found ? "found " : "none ") + std::to_string(result.outLen) + " " + result.out;
        }
        worker.wrong.fetch_add(1);
      }
    }
  }
  return 0;
}

// Destroys and creates the objects until told to stop, ending created. A
// lookup that arrives while a change waits waits too, so a change right
// after another would keep every lookup out: a pause after each lets them in.
DWORD WINAPI Change(void* argument) {
  SShared& shared = *static_cast<SShared*>(argument);
  while (!shared.stop.load()) {
    shared.library->destroy();
    if (shared.library->create() != 1) shared.createFailed.fetch_add(1);
    shared.changes.fetch_add(1);
    Sleep(1);
  }
  return 0;
}

// The lookers-up: two on one request, one on every request of that request's
// algorithm ID (they share that object's parsed lists), three on every
// request from different starting points.
std::vector<std::unique_ptr<SWorker>> MakeWorkers(SShared& shared, long rounds, bool nothingPasses) {
  std::vector<std::unique_ptr<SWorker>> workers;
  size_t chosen = 0;
  while (chosen + 1 < shared.requests.size() && !shared.serial[chosen].found) ++chosen;
  std::vector<size_t> sameId;
  for (size_t i = 0; i < shared.requests.size(); ++i) {
    if (shared.requests[i].algoId == shared.requests[chosen].algoId) sameId.push_back(i);
  }
  auto add = [&](std::vector<size_t> order) {
    workers.push_back(std::make_unique<SWorker>());
    workers.back()->shared = &shared;
    workers.back()->order = std::move(order);
    workers.back()->rounds = rounds;
    workers.back()->nothingPasses = nothingPasses;
  };
  add({chosen});
  add({chosen});
  add(sameId);
  for (size_t start = 0; start < 3; ++start) {
    std::vector<size_t> all;
    for (size_t i = 0; i < shared.requests.size(); ++i) all.push_back((i + start * 3) % shared.requests.size());
    add(all);
  }
  return workers;
}

std::vector<HANDLE> Start(std::vector<std::unique_ptr<SWorker>>& workers) {
  std::vector<HANDLE> threads;
  for (auto& worker : workers) threads.push_back(CreateThread(nullptr, 0, LookUp, worker.get(), 0, nullptr));
  return threads;
}

void Join(std::vector<HANDLE>& threads) {
  for (HANDLE thread : threads) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  threads.clear();
}

void ExpectNoWrongAnswer(CChecks& checks, const std::vector<std::unique_ptr<SWorker>>& workers) {
  for (size_t i = 0; i < workers.size(); ++i) {
    const SWorker& worker = *workers[i];
    checks.Expect(worker.wrong.load() == 0, "thread " + std::to_string(i) + ": " + std::to_string(worker.wrong.load()) +
                                                " wrong answers, the first " + worker.firstWrong);
  }
}

// Reads the requests, loads the library, creates and takes the answers on
// this thread; false if any of that fails or an answer is not the one the
// cases file expects.
bool Prepare(CChecks& checks, SShared& shared, const CLoadedLibrary& library, const std::wstring& cases) {
  shared.library = &library;
  if (!checks.Expect(test::ReadRequests(cases, shared.requests), "read the requests in " + Utf8(cases))) {
    return false;
  }
  if (!checks.Expect(library.Ok(), "load the library and find its exports")) return false;
  if (!checks.ExpectEq(library.create(), 1, "Create")) return false;
  bool ok = true;
  for (const SRequest& request : shared.requests) {
    shared.serial.push_back(library.Find(request.algoId, request.record));
    const SResult& result = shared.serial.back();
    ok = checks.ExpectEq(result.found ? result.out : std::string("-"), request.expected,
                         "ID " + std::to_string(request.algoId) + " " + request.record) &&
         ok;
  }
  return ok;
}

int Threads(const std::wstring& dll, const std::wstring& cases) {
  CChecks checks;
  checks.Case("one thread: the answers every other thread must give");
  SShared shared;
  const CLoadedLibrary library(dll);
  if (!Prepare(checks, shared, library, cases)) return checks.Summary();

  checks.Case("six threads look up at once");
  auto steady = MakeWorkers(shared, 100, false);
  auto threads = Start(steady);
  Join(threads);
  ExpectNoWrongAnswer(checks, steady);

  checks.Case("six threads look up while a seventh destroys and creates");
  auto changing = MakeWorkers(shared, 100, true);
  threads = Start(changing);
  HANDLE changer = CreateThread(nullptr, 0, Change, &shared, 0, nullptr);
  Join(threads);
  shared.stop.store(true);
  WaitForSingleObject(changer, INFINITE);
  CloseHandle(changer);
  ExpectNoWrongAnswer(checks, changing);
  checks.ExpectEq(shared.createFailed.load(), 0L, "Create calls that did not return 1");
  checks.Expect(shared.changes.load() > 0, "the objects were destroyed and created meanwhile");
  long right = 0;
  long nothing = 0;
  for (const auto& worker : changing) {
    right += worker->right;
    nothing += worker->nothing;
  }
  std::printf("while changing: %ld answers right, %ld none, %ld changes\n", right, nothing, shared.changes.load());

  checks.Case("once the changes are over, every answer again");
  for (size_t i = 0; i < shared.requests.size(); ++i) {
    const SRequest& request = shared.requests[i];
    checks.Expect(Same(library.Find(request.algoId, request.record), shared.serial[i]),
                  "ID " + std::to_string(request.algoId) + " " + request.record);
  }
  library.destroy();
  return checks.Summary();
}

// ---------------------------------------------------------------------------
// The exit modes. What the exit handler and the global object's destructor
// see lives in globals; checks made there count into the global checks, and
// the destructor, which runs last, ends the process with their verdict. The
// requests and the threads' records are never freed: threads may still use
// them while the process ends.

CChecks exitChecks;
SShared* exitShared = nullptr;
CLoadedLibrary* exitLibrary = nullptr;
bool exitBusy = false;
std::vector<std::unique_ptr<SWorker>>* exitWorkers = nullptr;

// Every request answered as on one thread; or, while other threads change
// the objects, either so or not at all.
void ExpectAnswers(const char* when) {
  const SShared& shared = *exitShared;
  for (size_t i = 0; i < shared.requests.size(); ++i) {
    const SRequest& request = shared.requests[i];
    const SResult result = exitLibrary->Find(request.algoId, request.record);
    exitChecks.Expect(Same(result, shared.serial[i]) || (exitBusy && Nothing(result)),
                      std::string(when) + ": ID " + std::to_string(request.algoId) + " " + request.record);
  }
}

void ExpectNoAnswers(const char* when) {
  for (const SRequest& request : exitShared->requests) {
    exitChecks.Expect(Nothing(exitLibrary->Find(request.algoId, request.record)),
                      std::string(when) + ": no answer to ID " + std::to_string(request.algoId));
  }
}

// Registered before the first Create: on a system that frees a library's
// objects in the order of registration this handler would run after them.
void CallAtExit() {
  if (exitLibrary == nullptr) return;
  exitChecks.Case("calls from an exit handler registered before the first Create");
  ExpectAnswers("in the exit handler");
  exitLibrary->destroy();
  if (!exitBusy) ExpectNoAnswers("in the exit handler, after Destroy");
}

struct CCallsAtDestruction {
  CCallsAtDestruction() = default;
  CCallsAtDestruction(const CCallsAtDestruction&) = delete;
  CCallsAtDestruction& operator=(const CCallsAtDestruction&) = delete;
  ~CCallsAtDestruction() {
    if (exitLibrary == nullptr) return;
    exitChecks.Case("calls from a global object's destructor, after the exit handler");
    if (!exitBusy) ExpectNoAnswers("in the destructor, the objects destroyed");
    exitChecks.ExpectEq(exitLibrary->create(), 1, "Create in the destructor");
    ExpectAnswers("in the destructor, created again");
    exitLibrary->destroy();
    if (exitBusy) {
      ExpectNoWrongAnswer(exitChecks, *exitWorkers);
      // The threads go on; the process ends with them inside the library,
      // which therefore stays loaded.
    } else {
      delete exitLibrary;
      exitLibrary = nullptr;
      exitChecks.Expect(GetModuleHandleW(L"Brundelquaxite.dll") == nullptr, "FreeLibrary unloaded the library");
    }
    const int status = exitChecks.Summary();
    std::fflush(stdout);
    if (status != 0) ExitProcess(static_cast<UINT>(status));
  }
};

CCallsAtDestruction callsAtDestruction;

int Exit(const std::wstring& dll, const std::wstring& cases, bool busy) {
  exitBusy = busy;
  if (std::atexit(CallAtExit) != 0) {
    std::printf("atexit failed\n");
    return 1;
  }
  exitChecks.Case("one thread: the answers");
  exitShared = new SShared;
  exitLibrary = new CLoadedLibrary(dll);
  if (!Prepare(exitChecks, *exitShared, *exitLibrary, cases)) return exitChecks.Summary();
  if (busy) {
    exitWorkers = new std::vector<std::unique_ptr<SWorker>>(MakeWorkers(*exitShared, 0, true));
    std::vector<HANDLE> threads = Start(*exitWorkers);
    threads.push_back(CreateThread(nullptr, 0, Change, exitShared, 0, nullptr));
    for (HANDLE thread : threads) CloseHandle(thread);
    Sleep(200);  // all of them well inside their loops
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 4 && std::wcscmp(argv[1], L"threads") == 0) return Threads(argv[2], argv[3]);
  if (argc == 4 && std::wcscmp(argv[1], L"exit") == 0) return Exit(argv[2], argv[3], false);
  if (argc == 4 && std::wcscmp(argv[1], L"exit-busy") == 0) return Exit(argv[2], argv[3], true);
  std::printf("usage: bqx_threads_exit_test.exe threads|exit|exit-busy DLL CASES\n");
  return 2;
}
