// What lets the host tool run with every C library from version 2.17 on, as
// the module does: the tool carries its own C++ runtime (linked in
// statically), platform_linux_glibc_calls.cc answers the calls it shares
// with the module, and this file the calls only a program makes. Linked into
// the tool only (cmake/portable_program.cmake); every definition is hidden
// and reached through --wrap, so no other file of the process sees it.
//
// - dlopen, dlsym, dlerror, dlclose (2.34): the tool loads the module by
//   path. Before 2.34 they lived in libdl under GLIBC_2.2.5 (the link names
//   libdl.so.2 for those systems); the call goes to that version, which the
//   newer libraries keep.
// - stat, lstat, fstat64 (2.33): before 2.33 the C library had only
//   __xstat, __lxstat and __fxstat64; the call goes there.
// - __libc_start_main (2.34): called by the program's start code. Since
//   2.34 that code passes no constructor function and the C library runs
//   the program's constructors itself; the libraries before 2.34 run only
//   the function passed. The start goes to the old version with a function
//   that runs them as the old start code's did (_init, then the
//   .init_array); a newer library calls that function in place of its own
//   pass, so they run once either way.
//
// The tool check of the tests reads the tool's dynamic symbol table and
// fails on any version newer than 2.17. The versions named are x86-64's.

#include <dlfcn.h>
#include <stddef.h>
#include <sys/stat.h>

#include "platform/platform_linux_glibc.h"

extern "C" {

void* bqx_dlopen(const char* file, int mode);
BQX_OLD_VERSION(bqx_dlopen, dlopen, "GLIBC_2.2.5");
BQX_HIDDEN void* __wrap_dlopen(const char* file, int mode) { return bqx_dlopen(file, mode); }

void* bqx_dlsym(void* handle, const char* name);
BQX_OLD_VERSION(bqx_dlsym, dlsym, "GLIBC_2.2.5");
BQX_HIDDEN void* __wrap_dlsym(void* handle, const char* name) { return bqx_dlsym(handle, name); }

char* bqx_dlerror(void);
BQX_OLD_VERSION(bqx_dlerror, dlerror, "GLIBC_2.2.5");
BQX_HIDDEN char* __wrap_dlerror(void) { return bqx_dlerror(); }

int bqx_dlclose(void* handle);
BQX_OLD_VERSION(bqx_dlclose, dlclose, "GLIBC_2.2.5");
BQX_HIDDEN int __wrap_dlclose(void* handle) { return bqx_dlclose(handle); }

// 1: the kernel's struct stat of x86-64, which is also its struct stat64.
int bqx_xstat(int layout, const char* path, struct stat* info);
BQX_OLD_VERSION(bqx_xstat, __xstat, "GLIBC_2.2.5");
BQX_HIDDEN int __wrap_stat(const char* path, struct stat* info) { return bqx_xstat(1, path, info); }

int bqx_lxstat(int layout, const char* path, struct stat* info);
BQX_OLD_VERSION(bqx_lxstat, __lxstat, "GLIBC_2.2.5");
BQX_HIDDEN int __wrap_lstat(const char* path, struct stat* info) { return bqx_lxstat(1, path, info); }

int bqx_fxstat64(int layout, int fd, struct stat* info);
BQX_OLD_VERSION(bqx_fxstat64, __fxstat64, "GLIBC_2.2.5");
BQX_HIDDEN int __wrap_fstat64(int fd, struct stat* info) { return bqx_fxstat64(1, fd, info); }

typedef int (*bqx_main_function)(int, char**, char**);
typedef void (*bqx_init_function)(int, char**, char**);

int bqx_libc_start_main(bqx_main_function main, int argc, char** argv, bqx_init_function init, void (*fini)(void),
                        void (*rtld_fini)(void), void* stack_end);
BQX_OLD_VERSION(bqx_libc_start_main, __libc_start_main, "GLIBC_2.2.5");

// The linker's bounds of the program's .init_array, and the _init of the
// start files (crti.o).
extern BQX_HIDDEN bqx_init_function __init_array_start[];
extern BQX_HIDDEN bqx_init_function __init_array_end[];
BQX_HIDDEN void _init(void);

static void bqx_run_constructors(int argc, char** argv, char** envp) {
  _init();
  const size_t count = static_cast<size_t>(__init_array_end - __init_array_start);
  for (size_t i = 0; i < count; ++i) __init_array_start[i](argc, argv, envp);
}

BQX_HIDDEN int __wrap___libc_start_main(bqx_main_function main, int argc, char** argv, bqx_init_function init,
                                        void (*fini)(void), void (*rtld_fini)(void), void* stack_end) {
  return bqx_libc_start_main(main, argc, argv, init != nullptr ? init : bqx_run_constructors, fini, rtld_fini,
                             stack_end);
}

}  // extern "C"
