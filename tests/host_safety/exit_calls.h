/* The calls a host makes while its process exits, shared by the C and the C++
 * exit hosts. Written in C so that a plain C host can include it.
 *
 * At exit the module may or may not have torn itself down yet, and the host
 * cannot tell. Either way the calls must behave as one consistent whole:
 * - not yet torn down: the lookup answers exactly, Destroy empties the
 *   registry, a new Create gives 1 and the lookup answers again;
 * - torn down: every call gives its failure result (lookups false, Create 0)
 *   and nothing at all is written to standard error, even with the trace on.
 * Anything else, or a crash, fails the host. */
#ifndef BQX_TESTS_HOST_SAFETY_EXIT_CALLS_H
#define BQX_TESTS_HOST_SAFETY_EXIT_CALLS_H

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "brundelquaxite.h"

typedef struct {
  void* handle;
  BqxCreateFn create;
  BqxFindEcuVariantFn find;
  BqxDestroyFn destroy;
} BqxExitHost;

/* A record of the example configuration's algorithm 1 and its answer. */
static const char bqx_exit_record[] = "1|IsoCode|4711|2|1|F1|1|IsoCode|4711|2|F2|1|IsoCode|4712";
static const char bqx_exit_answer[] = "1|F1";

/* Loads the module; 0 on success, otherwise says why and returns 1. */
static int bqx_exit_load(BqxExitHost* host, const char* path) {
  void* symbol;
  host->handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (host->handle == NULL) {
    printf("dlopen %s: %s\n", path, dlerror());
    return 1;
  }
  /* Copied, not cast: ISO C has no conversion from object to function pointer. */
  symbol = dlsym(host->handle, BQX_CREATE_NAME);
  memcpy(&host->create, &symbol, sizeof symbol);
  symbol = dlsym(host->handle, BQX_FIND_ECU_VARIANT_NAME);
  memcpy(&host->find, &symbol, sizeof symbol);
  symbol = dlsym(host->handle, BQX_DESTROY_NAME);
  memcpy(&host->destroy, &symbol, sizeof symbol);
  if (host->create == NULL || host->find == NULL || host->destroy == NULL) {
    printf("%s lacks one of its three exports\n", path);
    return 1;
  }
  return 0;
}

/* 1: the lookup gave the known answer; 0: it found nothing; -1: another answer. */
static int bqx_exit_ask(const BqxExitHost* host) {
  char out[64];
  int32_t outLen = (int32_t)sizeof out;
  if (!host->find(1, bqx_exit_record, (int32_t)strlen(bqx_exit_record), out, &outLen)) return 0;
  return outLen == (int32_t)strlen(bqx_exit_answer) && memcmp(out, bqx_exit_answer, (size_t)outLen) == 0 ? 1 : -1;
}

static void bqx_exit_fail(const char* where, const char* what) {
  printf("%s: %s\n", where, what);
  fflush(stdout);
  _exit(1);
}

/* Asks, destroys, asks, creates and asks again, with standard error caught
 * in a file; ends the process with exit status 1 and a line when the calls
 * do not behave as described above. The module stays loaded. */
static void bqx_exit_calls(const BqxExitHost* host, const char* where) {
  char capture[] = "/tmp/bqx-exit-XXXXXX";
  const int file = mkstemp(capture);
  const int saved = dup(STDERR_FILENO);
  int first, afterDestroy, created, again;
  struct stat written;
  if (file < 0 || saved < 0) bqx_exit_fail(where, "no file to catch standard error in");
  unlink(capture);
  fflush(stderr);
  dup2(file, STDERR_FILENO);

  first = bqx_exit_ask(host);
  host->destroy();
  afterDestroy = bqx_exit_ask(host);
  created = host->create();
  again = bqx_exit_ask(host);
  host->destroy();

  dup2(saved, STDERR_FILENO);
  close(saved);
  if (fstat(file, &written) != 0) written.st_size = 0;
  close(file);

  if (first < 0 || again < 0) bqx_exit_fail(where, "a lookup gave a wrong answer");
  if (afterDestroy != 0) bqx_exit_fail(where, "a lookup after Destroy answered");
  if (first == 1) {
    /* Not yet torn down: the library works as during the run. */
    if (created != 1) bqx_exit_fail(where, "lookups worked but a new Create did not give 1");
    if (again != 1) bqx_exit_fail(where, "Create gave 1 but the lookup after it found nothing");
  } else {
    /* Torn down: failure results only, and silence. */
    if (created != 0) bqx_exit_fail(where, "after teardown (a lookup found nothing) Create gave 1, not 0");
    if (again != 0) bqx_exit_fail(where, "after teardown a lookup answered");
    if (written.st_size != 0) bqx_exit_fail(where, "calls after the library's teardown wrote trace to standard error");
  }
}

#endif /* BQX_TESTS_HOST_SAFETY_EXIT_CALLS_H */
