// A host DLL: loaded after Brundelquaxite.dll, it calls the library from its
// own DllMain (attach and detach) and from a global object's destructor, as
// plug-ins of a host do. What it calls is set by bqx_hosts_test.exe through
// its one export before the calls happen:
//   BqxHostDllArm(0)  nothing (the DLL only loads and unloads)
//   BqxHostDllArm(1)  FindEcuVariant at attach and detach (the loader-lock race)
//   BqxHostDllArm(2)  at process exit: every function from DLL_PROCESS_DETACH
//                     and from the destructor, each of which must return its
//                     failure result promptly; a failure ends the process
//                     with exit status 1, a pass leaves the host's own.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "brundelquaxite.h"

namespace {

struct SLibrary {
  BqxCreateFn create = nullptr;
  BqxDestroyFn destroy = nullptr;
  BqxFindEcuVariantFn find = nullptr;
};

volatile LONG mode = 0;
SLibrary library;

template <typename Function>
Function Export(HMODULE module, const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

bool FindLibrary() {
  HMODULE module = GetModuleHandleW(L"Brundelquaxite.dll");
  if (module == nullptr) return false;
  library.create = Export<BqxCreateFn>(module, BQX_CREATE_NAME);
  library.destroy = Export<BqxDestroyFn>(module, BQX_DESTROY_NAME);
  library.find = Export<BqxFindEcuVariantFn>(module, BQX_FIND_ECU_VARIANT_NAME);
  return library.create != nullptr && library.destroy != nullptr && library.find != nullptr;
}

void Say(const char* text) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

const char kRecord[] = "1|IsoCode|4711|2|7|ECU_A|1|IsoCode|4711|9|ECU_B|1|IsoCode|4712";

bool Find() {
  char out[64];
  int32_t outLen = sizeof out;
  return library.find(1, kRecord, static_cast<int32_t>(sizeof kRecord - 1), out, &outLen);
}

// Every function at process exit: failure results, each within a second.
void CallsAtExit(const char* where) {
  bool ok = true;
  char line[160];
  const DWORD start = GetTickCount();
  DWORD slowest = 0;
  for (int round = 0; round < 3; ++round) {
    DWORD before = GetTickCount();
    const bool found = Find();
    DWORD took = GetTickCount() - before;
    slowest = took > slowest ? took : slowest;
    ok = !found && ok;
    before = GetTickCount();
    const int32_t created = library.create();
    took = GetTickCount() - before;
    slowest = took > slowest ? took : slowest;
    ok = created == 0 && ok;
    before = GetTickCount();
    library.destroy();
    took = GetTickCount() - before;
    slowest = took > slowest ? took : slowest;
  }
  ok = slowest < 1000 && ok;
  std::snprintf(line, sizeof line, "%s %s: failure results, slowest call %lu ms, all %lu ms\n", ok ? "ok" : "FAILED",
                where, slowest, GetTickCount() - start);
  Say(line);
  if (!ok) TerminateProcess(GetCurrentProcess(), 1);
}

struct CCallsAtDestruction {
  CCallsAtDestruction() = default;
  CCallsAtDestruction(const CCallsAtDestruction&) = delete;
  CCallsAtDestruction& operator=(const CCallsAtDestruction&) = delete;
  ~CCallsAtDestruction() {
    if (mode == 2) CallsAtExit("in the host DLL's global destructor");
  }
};

CCallsAtDestruction callsAtDestruction;

}  // namespace

extern "C" __declspec(dllexport) void BqxHostDllArm(int newMode) { InterlockedExchange(&mode, newMode); }

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    if (!FindLibrary()) return FALSE;
    // Armed by the test before it loads this DLL: the environment tells.
    wchar_t value[8] = {};
    if (GetEnvironmentVariableW(L"BQX_HOST_DLL_MODE", value, 8) > 0) mode = value[0] - L'0';
    if (mode == 1) Find();
  }
  if (reason == DLL_PROCESS_DETACH) {
    if (mode == 1) Find();
    if (mode == 2 && reserved != nullptr) CallsAtExit("in the host DLL's DLL_PROCESS_DETACH");
  }
  return TRUE;
}
