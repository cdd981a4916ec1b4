// Shared by the files that let the module and the host tool run with every
// C library from version 2.17 on (x86-64 only): platform_linux_glibc.cc
// (the module), platform_linux_glibc_calls.cc (both) and
// platform_linux_glibc_program.cc (the tool).

#ifndef BQX_PLATFORM_LINUX_GLIBC_H_
#define BQX_PLATFORM_LINUX_GLIBC_H_

#define BQX_HIDDEN __attribute__((visibility("hidden")))
// References to local under the symbol name@version of the C library; the
// version is a string ("GLIBC_2.2.5"), which no formatter splits.
#define BQX_OLD_VERSION(local, name, version) __asm__(".symver " #local "," #name "@" version)

#endif  // BQX_PLATFORM_LINUX_GLIBC_H_
