// The Windows platform layer, linked into a program of its own.
//
//   bqx_platform_test.exe DLL
//     The suite runs this program, with a copy of the library as DLL, from a
//     folder whose paths are longer than 255 characters.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "checks.h"
#include "platform/platform.h"

namespace {

std::string ModulePath(HMODULE module) {
  std::vector<char> path(32768, '\0');
  const DWORD length = GetModuleFileNameA(module, path.data(), static_cast<DWORD>(path.size()));
  return std::string(path.data(), length);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::printf("usage: bqx_platform_test.exe DLL\n");
    return 2;
  }
  CChecks checks;

  checks.Case("no module named Brundelquaxite.dll: the host executable's path");
  const std::string exe = ModulePath(nullptr);
  checks.Expect(exe.size() > 255, "this program runs from a path longer than 255 characters");
  checks.ExpectEq(platform::OwnModulePath(), exe, "own path");

  checks.Case("the library loaded: its path, found by its name");
  HMODULE library = LoadLibraryA(argv[1]);
  if (checks.Expect(library != nullptr, std::string("load ") + argv[1])) {
    const std::string dll = ModulePath(library);
    checks.Expect(dll.size() > 255, "the library lies at a path longer than 255 characters");
    checks.ExpectEq(platform::OwnModulePath(), dll, "own path");
    FreeLibrary(library);
  }
  checks.ExpectEq(platform::OwnModulePath(), exe, "own path once the library is unloaded");

  return checks.Summary();
}
