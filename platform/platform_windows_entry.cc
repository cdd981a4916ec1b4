// The Windows DLL's entry point, linked into the DLL alone (a program that
// links the platform layer keeps its own runtime's entry).
#include <windows.h>

// The runtime's own entry routine, which runs its start-up and clean-up
// around DllMain, and the library's DllMain (platform_windows.cc).
extern "C" BOOL WINAPI DllMainCRTStartup(HANDLE module, DWORD reason, LPVOID reserved);
extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved);

// At process exit the runtime's clean-up (the exit handlers of the C++
// runtime linked in, which free its caches) is left out: the other threads
// were stopped wherever they were, perhaps inside the heap with its lock
// held, so that freeing anything could wait for ever; the process's memory
// goes with the process. An unload by FreeLibrary goes through the runtime.
extern "C" BOOL WINAPI BqxDllEntry(HANDLE module, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && reserved != nullptr) {
    return DllMain(static_cast<HINSTANCE>(module), reason, reserved);
  }
  return DllMainCRTStartup(module, reason, reserved);
}
