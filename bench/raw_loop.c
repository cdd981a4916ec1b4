/* The floor for every other way of running a batch: a plain C host that
 * loads the module by path, holds the whole batch in memory and calls
 * FindEcuVariant once per case with one reused 256-byte answer buffer.
 *
 *   bqx_raw_loop [--rounds N] MODULE BATCH
 *        Create once, then the loop over every case N times (5); prints the
 *        fastest round, in total and per case.
 *   bqx_raw_loop --whole [--rounds N] MODULE BATCH
 *        the whole process, start included: runs itself with --rounds 1 N
 *        times, each timed from before the start to its end, and prints the
 *        fastest run, in total and per case.
 *
 * The batch is ALGO_ID<TAB>RECORD[<TAB>EXPECTED] a line; blank lines and
 * lines starting with '#' are skipped, a carriage return before the line end
 * is dropped; EXPECTED is not looked at. Output: one line of
 * "key=value" words (cases, found, rounds, total_s, per_case_us) that the
 * Python bench reads. */
#define _POSIX_C_SOURCE 200809L

#include <brundelquaxite.h>
#include <dlfcn.h>
#include <errno.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

typedef struct {
  int32_t algoId;
  const char* data;
  int32_t len;
} Case;

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static int Usage(void) {
  fprintf(stderr, "usage: bqx_raw_loop [--whole] [--rounds N] MODULE BATCH\n");
  return 2;
}

/* The whole file, with a terminating zero; NULL (and a message) on failure. */
static char* ReadAll(const char* path, size_t* size) {
  FILE* file = fopen(path, "rb");
  if (file == NULL) {
    fprintf(stderr, "cannot read %s: %s\n", path, strerror(errno));
    return NULL;
  }
  size_t capacity = 1 << 20;
  size_t used = 0;
  char* text = malloc(capacity);
  for (;;) {
    if (text == NULL) break;
    used += fread(text + used, 1, capacity - used - 1, file);
    if (used < capacity - 1) break;
    capacity *= 2;
    char* grown = realloc(text, capacity);
    if (grown == NULL) free(text);
    text = grown;
  }
  const int failed = ferror(file);
  fclose(file);
  if (text == NULL || failed) {
    fprintf(stderr, "cannot read %s\n", path);
    free(text);
    return NULL;
  }
  text[used] = '\0';
  *size = used;
  return text;
}

/* Cuts the text into cases in place (the records point into it); returns
 * the count, or -1 (and a message) at a line that is no case. */
static long ParseBatch(char* text, size_t size, Case** cases) {
  size_t capacity = 1024;
  long count = 0;
  *cases = malloc(capacity * sizeof **cases);
  char* at = text;
  char* const end = text + size;
  long line = 0;
  while (at < end && *cases != NULL) {
    char* lineEnd = memchr(at, '\n', (size_t)(end - at));
    if (lineEnd == NULL) lineEnd = end;
    ++line;
    char* next = lineEnd + (lineEnd < end);
    if (lineEnd > at && lineEnd[-1] == '\r') --lineEnd;
    *lineEnd = '\0';
    const char* first = at + strspn(at, " \t");
    if (*first == '\0' || *first == '#') {
      at = next;
      continue;
    }
    char* tab = strchr(at, '\t');
    char* idEnd = NULL;
    errno = 0;
    const long id = strtol(at, &idEnd, 10);
    if (tab == NULL || idEnd != tab || errno != 0 || id < INT32_MIN || id > INT32_MAX) {
      fprintf(stderr, "line %ld: expected ALGO_ID<TAB>RECORD[<TAB>EXPECTED]\n", line);
      free(*cases);
      return -1;
    }
    char* record = tab + 1;
    char* recordEnd = strchr(record, '\t');
    if (recordEnd == NULL) recordEnd = lineEnd;
    if ((size_t)count == capacity) {
      capacity *= 2;
      Case* grown = realloc(*cases, capacity * sizeof **cases);
      if (grown == NULL) free(*cases);
      *cases = grown;
      if (grown == NULL) break;
    }
    (*cases)[count].algoId = (int32_t)id;
    (*cases)[count].data = record;
    (*cases)[count].len = (int32_t)(recordEnd - record);
    ++count;
    at = next;
  }
  if (*cases == NULL) {
    fprintf(stderr, "out of memory\n");
    return -1;
  }
  return count;
}

/* An export into a function pointer: copied, since ISO C has no cast from
 * dlsym's object pointer to a function pointer. */
static int Lookup(void* module, const char* name, void* function, size_t size) {
  void* symbol = dlsym(module, name);
  if (symbol == NULL || size != sizeof symbol) return 0;
  memcpy(function, &symbol, size);
  return 1;
}

/* --whole: this program again with --rounds 1, rounds times. */
static int RunWhole(const char* self, const char* module, const char* batch, long rounds) {
  double best = -1;
  long cases = 0;
  long found = 0;
  for (long round = 0; round < rounds; ++round) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return fprintf(stderr, "pipe: %s\n", strerror(errno)), 2;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    char* argv[] = {(char*)self, "--rounds", "1", (char*)module, (char*)batch, NULL};
    pid_t child;
    const double start = Now();
    /* This very program, however it was started. */
    const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, NULL, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (spawned != 0) {
      close(pipeEnds[0]);
      return fprintf(stderr, "cannot run %s: %s\n", self, strerror(spawned)), 2;
    }
    char said[512];
    size_t got = 0;
    ssize_t piece;
    while ((piece = read(pipeEnds[0], said + got, sizeof said - 1 - got)) > 0) got += (size_t)piece;
    close(pipeEnds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const double elapsed = Now() - start;
    said[got] = '\0';
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || sscanf(said, "cases=%ld found=%ld", &cases, &found) != 2) {
      return fprintf(stderr, "the run with --rounds 1 failed\n"), 2;
    }
    if (best < 0 || elapsed < best) best = elapsed;
  }
  printf("cases=%ld found=%ld rounds=%ld total_s=%.6f per_case_us=%.3f whole=1\n", cases, found, rounds, best,
         cases > 0 ? best / (double)cases * 1e6 : 0.0);
  return 0;
}

int main(int argc, char** argv) {
  long rounds = 5;
  int whole = 0;
  int at = 1;
  for (; at < argc && strncmp(argv[at], "--", 2) == 0; ++at) {
    if (strcmp(argv[at], "--whole") == 0) {
      whole = 1;
    } else if (strcmp(argv[at], "--rounds") == 0 && at + 1 < argc) {
      char* end = NULL;
      rounds = strtol(argv[++at], &end, 10);
      if (*end != '\0' || rounds < 1) return Usage();
    } else {
      return Usage();
    }
  }
  if (argc - at != 2) return Usage();
  const char* modulePath = argv[at];
  const char* batchPath = argv[at + 1];
  if (whole) return RunWhole(argv[0], modulePath, batchPath, rounds);

  void* module = dlopen(modulePath, RTLD_NOW | RTLD_LOCAL);
  if (module == NULL) return fprintf(stderr, "%s\n", dlerror()), 2;
  BqxCreateFn create = NULL;
  BqxFindEcuVariantFn find = NULL;
  BqxDestroyFn destroy = NULL;
  if (!Lookup(module, BQX_CREATE_NAME, &create, sizeof create) ||
      !Lookup(module, BQX_FIND_ECU_VARIANT_NAME, &find, sizeof find) ||
      !Lookup(module, BQX_DESTROY_NAME, &destroy, sizeof destroy)) {
    return fprintf(stderr, "%s does not export the three functions\n", modulePath), 2;
  }

  size_t size = 0;
  char* text = ReadAll(batchPath, &size);
  if (text == NULL) return 2;
  Case* cases = NULL;
  const long count = ParseBatch(text, size, &cases);
  if (count < 0) return 2;
  if (create() != 1) return fprintf(stderr, "Create configured no algorithm\n"), 2;

  char answer[256];
  long found = 0;
  double best = -1;
  for (long round = 0; round < rounds; ++round) {
    long foundThisRound = 0;
    const double start = Now();
    for (long k = 0; k < count; ++k) {
      int32_t answerLength = (int32_t)sizeof answer;
      foundThisRound += find(cases[k].algoId, cases[k].data, cases[k].len, answer, &answerLength);
    }
    const double elapsed = Now() - start;
    found = foundThisRound;
    if (best < 0 || elapsed < best) best = elapsed;
  }
  printf("cases=%ld found=%ld rounds=%ld total_s=%.6f per_case_us=%.3f whole=0\n", count, found, rounds, best,
         count > 0 ? best / (double)count * 1e6 : 0.0);

  destroy();
  dlclose(module);
  free(cases);
  free(text);
  return 0;
}
