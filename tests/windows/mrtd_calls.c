/* The calls of bqx_mrtd_host.exe, compiled for 32-bit x86 with -mrtd (the
 * callee pops its arguments unless the declaration says otherwise, as with
 * MSVC's /Gz). Only the header's types are used here; the system's functions
 * are called from mrtd_host.c, compiled as usual. */
#include <stdint.h>

#include "brundelquaxite.h"

#if defined(__i386__)
#define STACK_POINTER(into) __asm__ volatile("movl %%esp, %0" : "=r"(into))
#else
#define STACK_POINTER(into) __asm__ volatile("movq %%rsp, %0" : "=r"(into))
#endif

static const char kRecord[] = "1|IsoCode|4711|2|7|ECU_A|1|IsoCode|4711|9|ECU_B|1|IsoCode|4712";

/* Counts the failed checks of rounds rounds of Create, a lookup and Destroy;
 * *first names the first kind that failed. */
int __cdecl BqxMrtdRounds(BqxCreateFn create, BqxDestroyFn destroy, BqxFindEcuVariantFn find, long rounds,
                          const char** first) {
  int failed = 0;
  for (long round = 0; round < rounds; ++round) {
    uintptr_t before, after;
    char out[16];
    int32_t outLen = sizeof out;
    STACK_POINTER(before);
    const int32_t created = create();
    STACK_POINTER(after);
    if (created != 1 && failed++ == 0) *first = "Create did not return 1";
    if (before != after && failed++ == 0) *first = "the stack pointer moved in Create";
    STACK_POINTER(before);
    const bool found = find(1, kRecord, (int32_t)(sizeof kRecord - 1), out, &outLen);
    STACK_POINTER(after);
    if (!(found && outLen == 7 && out[0] == '7' && out[1] == '|' && out[6] == 'A') && failed++ == 0) {
      *first = "the lookup's answer";
    }
    if (before != after && failed++ == 0) *first = "the stack pointer moved in FindEcuVariant";
    STACK_POINTER(before);
    destroy();
    STACK_POINTER(after);
    if (before != after && failed++ == 0) *first = "the stack pointer moved in Destroy";
  }
  return failed;
}
