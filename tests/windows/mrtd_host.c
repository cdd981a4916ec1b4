/* A host whose own default calling convention is not the C one: its calls
 * (mrtd_calls.c) are compiled for 32-bit x86 with -mrtd. Through the
 * header's types it still calls the three functions correctly: its stack
 * pointer is where it was after every call and every answer is right.
 *
 *   bqx_mrtd_host.exe DLL
 */
#include <windows.h>

#include <stdio.h>

#include "brundelquaxite.h"

int __cdecl BqxMrtdRounds(BqxCreateFn create, BqxDestroyFn destroy, BqxFindEcuVariantFn find, long rounds,
                          const char** first);

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    printf("usage: bqx_mrtd_host.exe DLL\n");
    return 2;
  }
  HMODULE module = LoadLibraryW(argv[1]);
  if (module == NULL) {
    printf("FAILED: load the library\n");
    return 1;
  }
  BqxCreateFn create = (BqxCreateFn)(void (*)(void))GetProcAddress(module, BQX_CREATE_NAME);
  BqxDestroyFn destroy = (BqxDestroyFn)(void (*)(void))GetProcAddress(module, BQX_DESTROY_NAME);
  BqxFindEcuVariantFn find = (BqxFindEcuVariantFn)(void (*)(void))GetProcAddress(module, BQX_FIND_ECU_VARIANT_NAME);
  if (create == NULL || destroy == NULL || find == NULL) {
    printf("FAILED: the three exports\n");
    return 1;
  }
  const char* first = "";
  const int failed = BqxMrtdRounds(create, destroy, find, 1000, &first);
  FreeLibrary(module);
  if (failed != 0) printf("FAILED: %d checks, the first: %s\n", failed, first);
  printf("host with another default calling convention: 1000 rounds, %d checks failed\n", failed);
  return failed == 0 ? 0 : 1;
}
