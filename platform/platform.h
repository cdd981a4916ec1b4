#ifndef BQX_PLATFORM_PLATFORM_H
#define BQX_PLATFORM_PLATFORM_H

#include <string>

// The thin per-OS layer. Exactly one platform_<os>.cc is compiled in.
namespace platform {

// Full path of the file of the loaded library module that contains this code,
// independent of the current directory. Empty if the platform cannot tell.
std::string OwnModulePath();

// Sends one zero-terminated message to the platform's debug output, whole,
// unchanged and with nothing added.
void DebugOutput(const char* text);

}  // namespace platform

#endif  // BQX_PLATFORM_PLATFORM_H
