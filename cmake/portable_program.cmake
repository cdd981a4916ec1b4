# A program as portable as the module (the host tool): where the module is
# linked to need no C library newer than 2.17 and nothing of the system's C++
# runtime (GCC on x86-64 Linux, not the sanitizer builds), the program is
# too: the C++ runtime linked in, the calls that the newer headers bind to
# newer versions sent to the old ones (platform/platform_linux_glibc_calls.cc
# and platform/platform_linux_glibc_program.cc say which and why), and
# libpthread and libdl named, where those old versions live before 2.34.
# tests/host_safety/check_compat.sh checks the result.
function(bqx_portable_program target)
  if(WIN32 OR NOT CMAKE_SYSTEM_PROCESSOR MATCHES "x86_64|AMD64" OR BQX_SANITIZE OR BQX_TSAN
     OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  target_sources(${target} PRIVATE
    ${PROJECT_SOURCE_DIR}/platform/platform_linux_glibc_calls.cc
    ${PROJECT_SOURCE_DIR}/platform/platform_linux_glibc_program.cc)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_options(${target} PRIVATE -static-libstdc++
    -Wl,--wrap=pthread_once,--wrap=__pthread_key_create,--wrap=pthread_sigmask,--wrap=pthread_mutex_trylock,--wrap=dladdr1,--wrap=fstat
    -Wl,--wrap=fstat64,--wrap=stat,--wrap=lstat
    -Wl,--wrap=dlopen,--wrap=dlsym,--wrap=dlerror,--wrap=dlclose,--wrap=__libc_start_main
    -Wl,--no-as-needed -l:libpthread.so.0 -l:libdl.so.2 -Wl,--as-needed)
endfunction()
