/* A plain C host that calls the library while its process exits.
 *
 *   host_safety_exit_c MODULE MODE
 *
 * MODE atexit: an atexit handler, registered before the first Create, makes
 *   the exit calls; it runs after whatever the module registered for its own
 *   teardown during Create.
 * MODE destructor: a destructor function of this executable makes them; it
 *   runs when the loader finalises the program, after the module's own
 *   teardown.
 * The exit calls and what they must give are in exit_calls.h. Exit status 0
 * when everything behaved; a crash at exit shows as a signal. */
#include <stdio.h>
#include <string.h>

#include "exit_calls.h"

static BqxExitHost host;
static int atExitArmed;
static int destructorArmed;

static void AtExit(void) {
  if (atExitArmed) bqx_exit_calls(&host, "atexit handler");
}

__attribute__((destructor)) static void AtUnload(void) {
  if (destructorArmed) bqx_exit_calls(&host, "destructor function");
}

int main(int argc, char** argv) {
  int atexitMode;
  if (argc != 3 || (strcmp(argv[2], "atexit") != 0 && strcmp(argv[2], "destructor") != 0)) {
    printf("usage: %s MODULE atexit|destructor\n", argv[0]);
    return 2;
  }
  atexitMode = strcmp(argv[2], "atexit") == 0;
  if (atexitMode && atexit(AtExit) != 0) {
    printf("atexit refused the handler\n");
    return 1;
  }
  if (bqx_exit_load(&host, argv[1]) != 0) return 1;
  if (host.create() != 1) {
    printf("Create did not give 1 with the example configuration beside the module\n");
    return 1;
  }
  if (bqx_exit_ask(&host) != 1) {
    printf("the lookup before exit did not give its answer\n");
    return 1;
  }
  /* Neither Destroy nor dlclose: the exit calls find the objects in place. */
  if (atexitMode) {
    atExitArmed = 1;
  } else {
    destructorArmed = 1;
  }
  fflush(stdout);
  return 0;
}
