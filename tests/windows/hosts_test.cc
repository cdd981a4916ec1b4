// Windows hosts of other kinds than a plain program: one that loads and
// unloads the library for ever, one whose exception handlers must stay its
// own, plug-in DLLs that call from their DllMain and at process exit, a
// debug-output viewer that stops taking messages, and nobody listening at
// all. DLL is the library, beside the example configuration; HOST_DLL is
// bqx_host_dll.dll.
//
//   bqx_hosts_test.exe cycles DLL COUNT [HANDLES]
//     COUNT LoadLibrary/FreeLibrary cycles, the first half without calls and
//     the second with Create, a lookup and Destroy in each: afterwards the
//     process holds no more TLS indexes, threads or heap blocks than after
//     the first cycle, and at most HANDLES more handles per cycle (0 unless
//     given; the handle count is read from the value of a fresh handle, to
//     within two).
//   bqx_hosts_test.exe exceptions DLL
//     With the library loaded and used, an exception the host's own vectored
//     handler takes (the thread-naming one among them) still reaches it.
//   bqx_hosts_test.exe loader-lock DLL HOST_DLL
//     One thread creates and destroys over and over while the main thread
//     loads and unloads HOST_DLL, which looks up from its DllMain: neither
//     waits for the other for ever.
//   bqx_hosts_test.exe exit-detach DLL HOST_DLL [busy]
//     HOST_DLL calls every function from its DLL_PROCESS_DETACH and its global
//     destructor as the process exits (with busy: while threads are inside
//     the library, killed there by ExitProcess); the process exits with the
//     host's status, 0.
//   bqx_hosts_test.exe stall DLL
//     A viewer that takes 5 messages and then none: Create and the lookups
//     after it return within about a second each, with their answers.
//   bqx_hosts_test.exe long-line DLL
//     A viewer that takes everything: a trace line longer than its buffer
//     reaches it whole, in pieces of the buffer's size.
//   bqx_hosts_test.exe call-line DLL
//     With BQX_TRACE_CALLS=1 in the environment a viewer sees each lookup's
//     trace end with the call's line (a buffer too small for the answer
//     among them); once the variable is gone, the next Create turns it off.
//   bqx_hosts_test.exe quiet DLL
//     Nobody listens: the time of a lookup in a record of about 1 MB, the
//     fastest of nine, printed as "quiet: SIZE bytes, lookup N us" for the
//     suite to compare.
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "checks.h"
#include "support.h"
#include "viewer.h"

namespace {

using test::CLoadedLibrary;
using test::Utf8;

const char kRecord[] = "1|IsoCode|4711|2|7|ECU_A|1|IsoCode|4711|9|ECU_B|1|IsoCode|4712";
const char kAnswer[] = "7|ECU_A";

bool AnswersRight(const CLoadedLibrary& library) {
  const CLoadedLibrary::SResult result = library.Find(1, kRecord);
  return result.found && result.out.compare(0, sizeof kAnswer - 1, kAnswer) == 0;
}

// ---------------------------------------------------------------------------
// What the process holds.

// How many TLS indexes can still be had: all of them are taken, counted and
// given back.
int FreeTlsIndexes() {
  std::vector<DWORD> taken;
  for (DWORD index = TlsAlloc(); index != TLS_OUT_OF_INDEXES; index = TlsAlloc()) taken.push_back(index);
  for (DWORD index : taken) TlsFree(index);
  return static_cast<int>(taken.size());
}

// The value of a fresh handle: the system hands out the lowest free one, so
// it grows when handles are left behind.
uintptr_t NextHandle() {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  CloseHandle(event);
  return reinterpret_cast<uintptr_t>(event);
}

int Threads() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  }
  CloseHandle(snapshot);
  return count;
}

struct SHeap {
  long blocks = 0;
  unsigned long long bytes = 0;
};

// The blocks in use in every heap of the process (the C runtime's malloc
// has a heap of its own).
SHeap BusyHeap() {
  SHeap heap;
  std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr) + 16);
  heaps.resize(GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data()));
  for (HANDLE one : heaps) {
    if (!HeapLock(one)) continue;
    PROCESS_HEAP_ENTRY entry = {};
    while (HeapWalk(one, &entry)) {
      if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) {
        ++heap.blocks;
        heap.bytes += entry.cbData;
      }
    }
    HeapUnlock(one);
  }
  return heap;
}

struct SHeld {
  int freeTls;
  uintptr_t nextHandle;
  int threads;
  SHeap heap;
};

SHeld Held() { return {FreeTlsIndexes(), NextHandle(), Threads(), BusyHeap()}; }

void ExpectSame(CChecks& checks, const SHeld& before, const SHeld& after, long cycles, long handlesPerCycle,
                const std::string& when) {
  checks.ExpectEq(after.freeTls, before.freeTls, when + ": free TLS indexes");
  // Handle values go in steps of 4; the lowest free one may move by a hole
  // or two that the system's own handles leave.
  const unsigned long long allowed =
      before.nextHandle + 4ull * static_cast<unsigned long long>(handlesPerCycle * cycles + 2);
  checks.Expect(after.nextHandle <= allowed, when + ": the next handle's value " + std::to_string(after.nextHandle) +
                                                 ", at most " + std::to_string(allowed));
  checks.ExpectEq(after.threads, before.threads, when + ": threads");
  checks.ExpectEq(after.heap.blocks, before.heap.blocks, when + ": heap blocks in use");
  checks.ExpectEq(after.heap.bytes, before.heap.bytes, when + ": heap bytes in use");
}

void Show(const char* when, const SHeld& held) {
  std::printf("%s: %d free TLS indexes, next handle %llu, %d threads, %ld heap blocks of %llu bytes\n", when,
              held.freeTls, static_cast<unsigned long long>(held.nextHandle), held.threads, held.heap.blocks,
              held.heap.bytes);
}

// One cycle; false when the library did not load or answer.
bool Cycle(const std::wstring& dll, bool withCalls) {
  CLoadedLibrary library(dll);
  if (!library.Ok()) return false;
  if (!withCalls) return true;
  const bool ok = library.create() == 1 && AnswersRight(library);
  library.destroy();
  return ok;
}

int Cycles(const std::wstring& dll, long count, long handlesPerCycle) {
  CChecks checks;
  for (int half = 0; half < 2; ++half) {
    const bool withCalls = half == 1;
    checks.Case(std::to_string(count / 2) + " cycles" + (withCalls ? " with calls" : " without calls"));
    // The first cycle may take what the process keeps once (the system's
    // own caches); every later one must give back all it takes.
    if (!checks.Expect(Cycle(dll, withCalls), "the first cycle")) return checks.Summary();
    const SHeld before = Held();
    Show("after the first cycle", before);
    long failed = 0;
    long firstFailed = -1;
    for (long i = 1; i < count / 2; ++i) {
      if (!Cycle(dll, withCalls)) {
        if (firstFailed < 0) firstFailed = i;
        ++failed;
      }
    }
    const SHeld after = Held();
    Show("after the last cycle", after);
    checks.Expect(failed == 0,
                  std::to_string(failed) + " cycles did not load or answer, the first " + std::to_string(firstFailed));
    ExpectSame(checks, before, after, count / 2 - 1, handlesPerCycle, "after the last cycle");
  }
  return checks.Summary();
}

// ---------------------------------------------------------------------------
// The host's exception handlers.

constexpr DWORD kThreadName = 0x406D1388;
constexpr DWORD kHostsOwn = 0xE0051234;
volatile LONG seen = 0;

LONG CALLBACK HostHandler(EXCEPTION_POINTERS* info) {
  const DWORD code = info->ExceptionRecord->ExceptionCode;
  if (code != kThreadName && code != kHostsOwn) return EXCEPTION_CONTINUE_SEARCH;
  InterlockedIncrement(&seen);
  return EXCEPTION_CONTINUE_EXECUTION;
}

int Exceptions(const std::wstring& dll) {
  CChecks checks;
  checks.Case("the host's vectored handler, registered first, sees its exceptions with the library loaded");
  PVOID handler = AddVectoredExceptionHandler(1, HostHandler);
  CLoadedLibrary library(dll);
  if (!checks.Expect(library.Ok(), "load the library")) return checks.Summary();
  checks.ExpectEq(library.create(), 1, "Create");
  checks.Expect(AnswersRight(library), "a lookup");
  // The thread-naming exception, as debuggers and profilers are told a name.
  struct {
    DWORD type;
    const char* name;
    DWORD thread;
    DWORD flags;
  } naming = {0x1000, "bqx-host-thread", static_cast<DWORD>(-1), 0};
  ULONG_PTR arguments[sizeof naming / sizeof(ULONG_PTR)];
  std::memcpy(arguments, &naming, sizeof arguments);
  for (DWORD code : {kThreadName, kHostsOwn}) {
    const LONG before = seen;
    RaiseException(code, 0, code == kThreadName ? sizeof arguments / sizeof(ULONG_PTR) : 0,
                   code == kThreadName ? arguments : nullptr);
    checks.ExpectEq(static_cast<long>(seen - before), 1L, "the host's handler saw exception " + std::to_string(code));
  }
  library.destroy();
  RemoveVectoredExceptionHandler(handler);
  return checks.Summary();
}

// ---------------------------------------------------------------------------
// The loader lock.

struct SChanging {
  const CLoadedLibrary* library;
  volatile LONG stop;
  volatile LONG changes;
};

DWORD WINAPI ChangeForEver(void* argument) {
  SChanging& changing = *static_cast<SChanging*>(argument);
  // A pause after each change, so that lookups get their turn too.
  while (changing.stop == 0) {
    changing.library->destroy();
    changing.library->create();
    InterlockedIncrement(&changing.changes);
    Sleep(1);
  }
  return 0;
}

int LoaderLock(const std::wstring& dll, const std::wstring& hostDll) {
  CChecks checks;
  checks.Case("a host DLL looks up from its DllMain while another thread creates");
  CLoadedLibrary library(dll);
  if (!checks.Expect(library.Ok(), "load the library")) return checks.Summary();
  SetEnvironmentVariableW(L"BQX_HOST_DLL_MODE", L"1");
  SChanging changing = {&library, 0, 0};
  HANDLE thread = CreateThread(nullptr, 0, ChangeForEver, &changing, 0, nullptr);
  // The changes first under way (a new thread needs the loader lock to
  // start), then loads and unloads among them, for a few seconds.
  for (DWORD start = GetTickCount(); changing.changes == 0 && GetTickCount() - start < 10000;) Sleep(1);
  const long changesBefore = changing.changes;
  int loads = 0;
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < 3000) {
    HMODULE host = LoadLibraryW(hostDll.c_str());
    if (!checks.Expect(host != nullptr, "load the host DLL")) break;
    FreeLibrary(host);
    ++loads;
  }
  const long changesAmong = changing.changes - changesBefore;
  InterlockedExchange(&changing.stop, 1);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  std::printf("host DLL loaded and unloaded %d times, %ld changes meanwhile\n", loads, changesAmong);
  checks.Expect(loads > 0 && changesAmong > 0, "both threads got on");
  library.destroy();
  return checks.Summary();
}

// ---------------------------------------------------------------------------
// Calls at process exit from a host DLL.

DWORD WINAPI LookUpForEver(void* argument) {
  const CLoadedLibrary& library = *static_cast<const CLoadedLibrary*>(argument);
  for (;;) AnswersRight(library);
}

DWORD WINAPI ChangeUntilKilled(void* argument) {
  const CLoadedLibrary& library = *static_cast<const CLoadedLibrary*>(argument);
  for (;;) {
    library.destroy();
    library.create();
  }
}

int ExitDetach(const std::wstring& dll, const std::wstring& hostDll, bool busy) {
  // Never freed: the process ends with both loaded.
  CLoadedLibrary* library = new CLoadedLibrary(dll);
  if (!library->Ok() || library->create() != 1) {
    std::printf("FAILED: load the library and create\n");
    return 1;
  }
  SetEnvironmentVariableW(L"BQX_HOST_DLL_MODE", L"2");
  if (LoadLibraryW(hostDll.c_str()) == nullptr) {
    std::printf("FAILED: load the host DLL\n");
    return 1;
  }
  if (busy) {
    for (int i = 0; i < 4; ++i) CloseHandle(CreateThread(nullptr, 0, LookUpForEver, library, 0, nullptr));
    CloseHandle(CreateThread(nullptr, 0, ChangeUntilKilled, library, 0, nullptr));
    Sleep(300);
  }
  std::printf("main returns%s\n", busy ? " with threads inside the library" : "");
  std::fflush(stdout);
  return 0;
}

// ---------------------------------------------------------------------------
// The debug output.

// A lookup run on a thread of its own, so that a call that hangs is seen.
struct SCall {
  const CLoadedLibrary* library;
  bool create;
  bool ok;
};

DWORD WINAPI RunCall(void* argument) {
  SCall& call = *static_cast<SCall*>(argument);
  call.ok = call.create ? call.library->create() == 1 : AnswersRight(*call.library);
  return 0;
}

// The call's time in milliseconds, or -1 when it is not back within limit.
long Timed(SCall& call, DWORD limit) {
  const DWORD start = GetTickCount();
  HANDLE thread = CreateThread(nullptr, 0, RunCall, &call, 0, nullptr);
  if (WaitForSingleObject(thread, limit) != WAIT_OBJECT_0) return -1;
  CloseHandle(thread);
  return static_cast<long>(GetTickCount() - start);
}

int Stall(const std::wstring& dll) {
  CChecks checks;
  checks.Case("a viewer that takes 5 messages and then stops");
  test::CViewer viewer(5);
  if (!checks.Expect(viewer.Ok(), "start the viewer")) return checks.Summary();
  CLoadedLibrary library(dll);
  if (!checks.Expect(library.Ok(), "load the library")) return checks.Summary();
  SCall create = {&library, true, false};
  const long createTook = Timed(create, 10000);
  std::printf("stall: Create took %ld ms\n", createTook);
  if (!checks.Expect(createTook >= 0 && createTook < 2500, "Create back within about a second")) {
    std::fflush(stdout);
    ExitProcess(static_cast<UINT>(checks.Summary()));  // the call hangs; nothing more to see
  }
  checks.Expect(create.ok, "Create returned 1");
  for (int i = 0; i < 3; ++i) {
    SCall find = {&library, false, false};
    const long took = Timed(find, 10000);
    std::printf("stall: lookup %d took %ld ms\n", i + 1, took);
    if (!checks.Expect(took >= 0 && took < 2500, "lookup back within about a second")) {
      std::fflush(stdout);
      ExitProcess(static_cast<UINT>(checks.Summary()));
    }
    checks.Expect(find.ok, "the lookup's answer");
  }
  const std::vector<std::string> messages = viewer.Messages();
  checks.ExpectEq(messages.size(), static_cast<size_t>(5), "messages the viewer took");
  // Each a whole line of Create's trace.
  for (const std::string& message : messages) {
    checks.Expect(!message.empty() && message.back() == '\n' && message.find('\n') == message.size() - 1,
                  "one whole line: " + test::Quoted(message));
  }
  library.destroy();
  return checks.Summary();
}

int LongLine(const std::wstring& dll) {
  CChecks checks;
  checks.Case("a trace line of 10 000 bytes to a viewer");
  test::CViewer viewer;
  if (!checks.Expect(viewer.Ok(), "start the viewer")) return checks.Summary();
  CLoadedLibrary library(dll);
  if (!checks.Expect(library.Ok(), "load the library")) return checks.Summary();
  // No algorithm 3 is configured: the input line is the call's whole trace.
  std::string record;
  for (int i = 0; record.size() < 10000; ++i) record += std::to_string(i) + "|";
  record.resize(10000);
  checks.Expect(!library.Find(3, record).found, "no answer for an unconfigured ID");
  const std::vector<std::string> messages = viewer.Messages();
  std::string joined;
  for (size_t i = 0; i < messages.size(); ++i) {
    joined += messages[i];
    checks.Expect(messages[i].size() == (i + 1 < messages.size() ? 4091u : joined.size() - 4091u * i),
                  "piece " + std::to_string(i) + " of " + std::to_string(messages[i].size()) + " bytes");
  }
  checks.ExpectEq(messages.size(), static_cast<size_t>(3), "pieces");
  checks.Expect(joined == "FindEcuVariant input:" + record + "\n", "the pieces make the line");
  return checks.Summary();
}

// The messages a viewer takes for one lookup.
std::vector<std::string> LookupMessages(test::CViewer& viewer, const CLoadedLibrary& library, int32_t outSize,
                                        CLoadedLibrary::SResult& result) {
  const size_t before = viewer.Messages().size();
  result = library.Find(1, kRecord, outSize);
  std::vector<std::string> messages = viewer.Messages();
  messages.erase(messages.begin(), messages.begin() + static_cast<std::ptrdiff_t>(before));
  return messages;
}

int CallLine(const std::wstring& dll) {
  CChecks checks;
  checks.Case("BQX_TRACE_CALLS=1: the call's line ends each lookup's trace");
  test::CViewer viewer;
  if (!checks.Expect(viewer.Ok(), "start the viewer")) return checks.Summary();
  checks.Expect(SetEnvironmentVariableW(L"BQX_TRACE_CALLS", L"1") != 0, "set BQX_TRACE_CALLS");
  CLoadedLibrary library(dll);
  if (!checks.Expect(library.Ok(), "load the library")) return checks.Summary();
  CLoadedLibrary::SResult result;
  // Read as the library loads: before Create nothing is configured.
  std::vector<std::string> messages = LookupMessages(viewer, library, 64, result);
  checks.Expect(!result.found, "no answer before Create");
  checks.Expect(
      !messages.empty() && messages.back() == "FindEcuVariant call: algoId 1 outLen 64 answerLen 64 result 0\n",
      "the line of a call before Create: " + (messages.empty() ? "none" : test::Quoted(messages.back())));
  checks.ExpectEq(library.create(), 1, "Create");
  messages = LookupMessages(viewer, library, 2, result);
  checks.Expect(!result.found && result.outLen == 7, "a buffer of 2 bytes: no answer, outLen 7");
  checks.Expect(!messages.empty() && messages.back() == "FindEcuVariant call: algoId 1 outLen 2 answerLen 7 result 0\n",
                "the line of a buffer too small: " + (messages.empty() ? "none" : test::Quoted(messages.back())));
  const std::vector<std::string> withLine = messages;
  messages = LookupMessages(viewer, library, 64, result);
  checks.Expect(result.found && result.out == kAnswer, "the answer");
  checks.Expect(
      !messages.empty() && messages.back() == "FindEcuVariant call: algoId 1 outLen 64 answerLen 7 result 1\n",
      "the line of an answer: " + (messages.empty() ? "none" : test::Quoted(messages.back())));

  checks.Case("BQX_TRACE_CALLS removed: the next Create turns the line off");
  checks.Expect(SetEnvironmentVariableW(L"BQX_TRACE_CALLS", nullptr) != 0, "remove BQX_TRACE_CALLS");
  library.destroy();
  checks.ExpectEq(library.create(), 1, "Create");
  messages = LookupMessages(viewer, library, 2, result);
  checks.Expect(!withLine.empty() && messages == std::vector<std::string>(withLine.begin(), withLine.end() - 1),
                "the same trace without the line: " + std::to_string(messages.size()) + " messages, " +
                    (messages.empty() ? "none" : "the last " + test::Quoted(messages.back())));
  library.destroy();
  return checks.Summary();
}

// A record of about 1 MB for algorithm 1: its one parameter, then candidates
// of one parameter each, the matching one last.
std::string LargeRecord() {
  const int candidates = 40000;
  std::string record = "1|IsoCode|4711|" + std::to_string(candidates + 1);
  for (int i = 0; i < candidates; ++i) {
    record += "|" + std::to_string(100 + i) + "|ECU_" + std::to_string(i) + "|1|IsoCode|" + std::to_string(i % 4000);
  }
  return record + "|7|ECU_A|1|IsoCode|4711";
}

int Quiet(const std::wstring& dll) {
  CChecks checks;
  checks.Case("nobody listens: a lookup in about 1 MB");
  CLoadedLibrary library(dll);
  if (!checks.Expect(library.Ok(), "load the library")) return checks.Summary();
  checks.ExpectEq(library.create(), 1, "Create");
  const std::string record = LargeRecord();
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  double best = 1e30;
  for (int run = 0; run < 9; ++run) {
    LARGE_INTEGER start, end;
    QueryPerformanceCounter(&start);
    const CLoadedLibrary::SResult result = library.Find(1, record);
    QueryPerformanceCounter(&end);
    checks.Expect(result.found && result.out.compare(0, 7, "7|ECU_A") == 0, "the answer");
    best = std::min(best, static_cast<double>(end.QuadPart - start.QuadPart) * 1e6 / frequency.QuadPart);
  }
  std::printf("quiet: %zu bytes, lookup %.0f us\n", record.size(), best);
  library.destroy();
  return checks.Summary();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if ((argc == 4 || argc == 5) && mode == L"cycles") {
    return Cycles(argv[2], std::wcstol(argv[3], nullptr, 10), argc == 5 ? std::wcstol(argv[4], nullptr, 10) : 0);
  }
  if (argc == 3 && mode == L"exceptions") return Exceptions(argv[2]);
  if (argc == 4 && mode == L"loader-lock") return LoaderLock(argv[2], argv[3]);
  if ((argc == 4 || argc == 5) && mode == L"exit-detach") {
    return ExitDetach(argv[2], argv[3], argc == 5 && std::wcscmp(argv[4], L"busy") == 0);
  }
  if (argc == 3 && mode == L"stall") return Stall(argv[2]);
  if (argc == 3 && mode == L"long-line") return LongLine(argv[2]);
  if (argc == 3 && mode == L"call-line") return CallLine(argv[2]);
  if (argc == 3 && mode == L"quiet") return Quiet(argv[2]);
  std::printf(
      "usage: bqx_hosts_test.exe cycles DLL COUNT [HANDLES] | exceptions DLL | loader-lock DLL HOST_DLL |\n"
      "       exit-detach DLL HOST_DLL [busy] | stall DLL | long-line DLL | call-line DLL | quiet DLL\n");
  return 2;
}
