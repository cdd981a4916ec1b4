// What lets the Linux module load with every C library from version 2.17 on.
//
// The module carries its own C++ runtime (linked in statically, every symbol
// hidden), so it needs no libstdc++ of the host's system. That runtime and
// the platform layer were compiled against a newer C library, whose headers
// bind some calls to versions the older libraries lack: linked with this
// file, platform_linux_glibc_calls.cc answers each of them (and says how).
// Both are linked into the module only, never into a host's program; the
// host tool, which carries a runtime of its own too, has
// platform_linux_glibc_program.cc.
//
// The C++ runtime linked in keeps a reserve for exceptions thrown while
// memory runs out, allocated as the module loads; bqx_release_runtime gives it
// back at the unload, once no call is inside any more (the runtime's own
// __freeres, which is what memory checkers call at a program's end).
//
// The module check of the tests reads the module's dynamic symbol table and
// fails on any version newer than 2.17. The versions named are x86-64's: on
// another architecture the module is linked without these files.

#include "platform/platform_linux_glibc.h"

namespace __gnu_cxx {
void __freeres() noexcept;
}

extern "C" {

BQX_HIDDEN void bqx_release_runtime(void);
void bqx_release_runtime(void) { __gnu_cxx::__freeres(); }

}  // extern "C"
