/* How a host loads the installed module: by path, then its three exports by
 * name. Build: cc host_example.c -I PREFIX/include -ldl
 * Run:   ./a.out PREFIX/lib/brundelquaxite/Brundelquaxite.so
 * Built with -DBQX_MODULE_PATH='"..."' (as the find_package build does with
 * Brundelquaxite_MODULE), it loads that module when given no argument. */
#include <brundelquaxite.h>
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#ifndef BQX_MODULE_PATH
#define BQX_MODULE_PATH "./" BQX_MODULE_FILE_NAME
#endif

int main(int argc, char** argv) {
  void* module = dlopen(argc > 1 ? argv[1] : BQX_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  if (module == NULL) return fprintf(stderr, "%s\n", dlerror()), 2;
  BqxCreateFn create = (BqxCreateFn)dlsym(module, BQX_CREATE_NAME);
  BqxFindEcuVariantFn find = (BqxFindEcuVariantFn)dlsym(module, BQX_FIND_ECU_VARIANT_NAME);
  BqxDestroyFn destroy = (BqxDestroyFn)dlsym(module, BQX_DESTROY_NAME);
  if (create == NULL || find == NULL || destroy == NULL || create() != 1) return 2;

  const char* record = "1|IsoCode|4711|1|7|ECU_A|1|IsoCode|4711";
  char answer[256];
  int32_t size = sizeof answer;
  int found = find(1, record, (int32_t)strlen(record), answer, &size);
  if (found) printf("%.*s\n", (int)size, answer); /* no terminating zero */

  destroy();
  dlclose(module);
  return found ? 0 : 1;
}
