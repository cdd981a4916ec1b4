// The calls that both the module and the host tool make (the C++ runtime
// linked into each, the platform layer) and that the newer C library's
// headers bind to versions the older libraries lack: loading either there
// would fail with "version GLIBC_2.3x not found". Linked into the module
// (platform_linux_glibc.cc) and into the tool (platform_linux_glibc_program.cc)
// where they carry their own C++ runtime. Every definition is hidden: it
// answers the calls of the file it is linked into, never another's.
//
// - __libc_single_threaded (2.32): the runtime reads it to skip atomic
//   operations while the process has one thread. Defined here as 0: always
//   the atomic operations, right in every process.
// - arc4random (2.36), getentropy (2.25): only std::random_device would call
//   them, which neither uses; defined here on the kernel's getrandom, so
//   that nothing reaches for the newer library.
// - pthread_once, __pthread_key_create, pthread_sigmask,
//   pthread_mutex_trylock (2.32/2.34), dladdr1 (2.34): the same functions exist under older versions (in libpthread and
//   libdl before 2.34, which the link names as dependencies for those
//   systems); the link sends every call (--wrap) to a function here that
//   calls the old version.
// - fstat (2.33): before 2.33 the C library had no fstat of its own, only
//   __fxstat; the call goes there.
//
// The versions named are x86-64's: on another architecture neither file is
// linked with these.

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/platform_linux_glibc.h"

extern "C" {

BQX_HIDDEN char __libc_single_threaded = 0;

BQX_HIDDEN int getentropy(void* buffer, size_t length) {
  if (length > 256) {
    errno = EIO;
    return -1;
  }
  unsigned char* at = static_cast<unsigned char*>(buffer);
  while (length > 0) {
    const long got = syscall(SYS_getrandom, at, length, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    at += got;
    length -= static_cast<size_t>(got);
  }
  return 0;
}

BQX_HIDDEN uint32_t arc4random(void) {
  uint32_t value = 0;
  if (getentropy(&value, sizeof value) != 0) {
    // No entropy to be had: never reached, since nothing here draws random
    // numbers; a fixed value rather than a crash.
    value = 0x9e3779b9u;
  }
  return value;
}

int bqx_pthread_once(pthread_once_t* once, void (*init)(void));
BQX_OLD_VERSION(bqx_pthread_once, pthread_once, "GLIBC_2.2.5");
BQX_HIDDEN int __wrap_pthread_once(pthread_once_t* once, void (*init)(void)) { return bqx_pthread_once(once, init); }

int bqx_pthread_key_create(pthread_key_t* key, void (*destructor)(void*));
BQX_OLD_VERSION(bqx_pthread_key_create, __pthread_key_create, "GLIBC_2.2.5");
BQX_HIDDEN int __wrap___pthread_key_create(pthread_key_t* key, void (*destructor)(void*)) {
  return bqx_pthread_key_create(key, destructor);
}

int bqx_pthread_sigmask(int how, const sigset_t* set, sigset_t* old);
BQX_OLD_VERSION(bqx_pthread_sigmask, pthread_sigmask, "GLIBC_2.2.5");
BQX_HIDDEN int __wrap_pthread_sigmask(int how, const sigset_t* set, sigset_t* old) {
  return bqx_pthread_sigmask(how, set, old);
}

int bqx_pthread_mutex_trylock(pthread_mutex_t* mutex);
BQX_OLD_VERSION(bqx_pthread_mutex_trylock, pthread_mutex_trylock, "GLIBC_2.2.5");
BQX_HIDDEN int __wrap_pthread_mutex_trylock(pthread_mutex_t* mutex) { return bqx_pthread_mutex_trylock(mutex); }

int bqx_dladdr1(const void* address, Dl_info* info, void** extra, int flags);
BQX_OLD_VERSION(bqx_dladdr1, dladdr1, "GLIBC_2.3.3");
BQX_HIDDEN int __wrap_dladdr1(const void* address, Dl_info* info, void** extra, int flags) {
  return bqx_dladdr1(address, info, extra, flags);
}

int bqx_fxstat(int layout, int fd, struct stat* info);
BQX_OLD_VERSION(bqx_fxstat, __fxstat, "GLIBC_2.2.5");
BQX_HIDDEN int __wrap_fstat(int fd, struct stat* info) {
  return bqx_fxstat(1, fd, info);  // 1: the kernel's struct stat of x86-64
}

}  // extern "C"
