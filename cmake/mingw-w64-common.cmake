# Shared by the two mingw-w64 toolchain files, which set CMAKE_SYSTEM_PROCESSOR
# and BQX_MINGW_TRIPLET first.
set(CMAKE_SYSTEM_NAME Windows)

# The win32 thread model: no threads runtime (winpthreads) is linked in, so
# that loading and unloading the DLL leaves nothing behind (no TLS index, no
# handle, no exception handler of its own); the library's locks are the
# platform layer's own.
set(CMAKE_C_COMPILER ${BQX_MINGW_TRIPLET}-gcc-win32)
set(CMAKE_CXX_COMPILER ${BQX_MINGW_TRIPLET}-g++-win32)
set(CMAKE_RC_COMPILER ${BQX_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${BQX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs carry the C and C++ runtimes in themselves, so that they run with
# the system's DLLs alone.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
