// A Windows host of the library, as a diagnostic program uses it: it copies
// Brundelquaxite.dll into folders of its own, loads each copy by path, finds
// the three exports by name and calls them.
//
//   bqx_host_test.exe DLL [CONFIGURATION]
//     runs the cases; with CONFIGURATION (the example configuration) also
//     those that need a configured library. Work folders are made beside this
//     program, which therefore runs from a fresh folder of its own.
//   bqx_host_test.exe --trace DLL [CONFIGURATION]
//     makes the calls whose trace messages the suite compares.
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "brundelquaxite.h"
#include "checks.h"

namespace {

std::string OwnFolder() {
  std::vector<char> path(MAX_PATH * 4, '\0');
  const DWORD length = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
  std::string folder(path.data(), length);
  return folder.substr(0, folder.find_last_of("\\/") + 1);
}

// Makes folder (ending in a separator) and every folder above it.
bool MakeFolders(const std::string& folder) {
  for (size_t at = folder.find_first_of("\\/", 3); at != std::string::npos;
       at = folder.find_first_of("\\/", at + 1)) {
    const std::string part = folder.substr(0, at);
    if (!CreateDirectoryA(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
      return false;
    }
  }
  return true;
}

bool Copy(const std::string& from, const std::string& to) {
  return CopyFileA(from.c_str(), to.c_str(), FALSE) != 0;
}

// One copy of the library loaded by path, unloaded when the object goes, so
// that every case starts from a freshly loaded library.
class CLoadedLibrary {
 public:
  explicit CLoadedLibrary(const std::string& path) : module(LoadLibraryA(path.c_str())) {
    if (module == nullptr) return;
    create = ExportAs<BqxCreateFn>(BQX_CREATE_NAME);
    destroy = ExportAs<BqxDestroyFn>(BQX_DESTROY_NAME);
    findEcuVariant = ExportAs<BqxFindEcuVariantFn>(BQX_FIND_ECU_VARIANT_NAME);
  }
  ~CLoadedLibrary() {
    if (module != nullptr) FreeLibrary(module);
  }
  CLoadedLibrary(const CLoadedLibrary&) = delete;
  CLoadedLibrary& operator=(const CLoadedLibrary&) = delete;

  bool Ok() const { return module != nullptr && create && destroy && findEcuVariant; }

  FARPROC Export(const char* name) const { return GetProcAddress(module, name); }

  // The export's address as the function type it has: GetProcAddress hands
  // out a generic function pointer, cast through the one type that converts
  // to every other without a warning.
  template <typename Function>
  Function ExportAs(const char* name) const {
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(Export(name)));
  }

  // FindEcuVariant on record with a buffer of outSize bytes; the answer is
  // what the buffer holds up to the stored length.
  bool Find(int32_t algoId, const std::string& record, std::string& answer, int32_t outSize = 64) {
    std::vector<char> out(static_cast<size_t>(outSize), 'o');
    int32_t outLen = outSize;
    const bool found = findEcuVariant(algoId, record.data(), static_cast<int32_t>(record.size()),
                                      out.data(), &outLen);
    answer = outLen == outSize && out[0] == 'o' ? std::string()
                                                 : std::string(out.data(), static_cast<size_t>(outLen));
    return found;
  }

  HMODULE module;
  BqxCreateFn create = nullptr;
  BqxDestroyFn destroy = nullptr;
  BqxFindEcuVariantFn findEcuVariant = nullptr;
};

struct SPaths {
  std::string dll;            // the library as built
  std::string configuration;  // the example configuration, or empty
  std::string work;           // this program's folder, where cases make theirs
};

// A fresh folder under the work folder holding a copy of the library under
// dllName and, when given, the configuration beside it.
std::string Install(CChecks& checks, const SPaths& paths, const std::string& folder,
                    const std::string& dllName, bool withConfiguration) {
  const std::string dir = paths.work + folder + "\\";
  checks.Expect(MakeFolders(dir), "make " + dir);
  checks.Expect(Copy(paths.dll, dir + dllName), "copy the library to " + dir);
  if (withConfiguration) {
    checks.Expect(Copy(paths.configuration, dir + BQX_CONFIGURATION_FILE_NAME),
                  "copy the configuration to " + dir);
  }
  return dir;
}

void ExportsAreFoundByTheirNames(CChecks& checks, const SPaths& paths) {
  checks.Case("the exports are found by their names, and only by those");
  CLoadedLibrary library(paths.dll);
  if (!checks.Expect(library.Ok(), "load " + paths.dll + " and find the three exports")) return;
  for (const char* bare : {"Create", "Destroy", "FindEcuVariant", "__Create", "DllMain"}) {
    checks.Expect(library.Export(bare) == nullptr, std::string("no export named ") + bare);
  }
}

void NoConfigurationMeansNothingIsConfigured(CChecks& checks, const SPaths& paths) {
  checks.Case("no configuration beside the library");
  const std::string dir = Install(checks, paths, "bare", "Brundelquaxite.dll", false);
  CLoadedLibrary library(dir + "Brundelquaxite.dll");
  if (!checks.Expect(library.Ok(), "load the copy")) return;
  library.destroy();  // before any Create: harmless
  checks.ExpectEq(library.create(), 0, "Create");
  char out[8] = {'o', 'o', 'o', 'o', 'o', 'o', 'o', 'o'};
  int32_t outLen = sizeof out;
  checks.Expect(!library.findEcuVariant(1, "0|1|5|X|0", 9, out, &outLen), "FindEcuVariant is false");
  checks.ExpectEq(outLen, 8, "outLen untouched");
  checks.Expect(std::memcmp(out, "oooooooo", 8) == 0, "out untouched");
  library.destroy();
  library.destroy();
}

// Create's result with the library installed in dir (under dllName) and the
// current directory set to cwd. Every call loads the library afresh.
int32_t CreateIn(CChecks& checks, const std::string& dll, const std::string& cwd) {
  const bool moved = SetCurrentDirectoryA(cwd.c_str()) != 0;
  checks.Expect(moved, "change to " + cwd);
  CLoadedLibrary library(dll);
  if (!checks.Expect(library.Ok(), "load " + dll)) return -1;
  const int32_t created = library.create();
  library.destroy();
  return created;
}

void ConfigurationBesideTheLibraryWhateverTheCurrentDirectory(CChecks& checks, const SPaths& paths) {
  checks.Case("the configuration beside the library, whatever the current directory");
  const std::string dir = Install(checks, paths, "configured", "Brundelquaxite.dll", true);
  // A decoy in a folder of its own: an empty configuration configures nothing.
  const std::string decoy = paths.work + "decoy\\";
  checks.Expect(MakeFolders(decoy), "make " + decoy);
  const HANDLE empty = CreateFileA((decoy + BQX_CONFIGURATION_FILE_NAME).c_str(), GENERIC_WRITE, 0,
                                   nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  checks.Expect(empty != INVALID_HANDLE_VALUE, "write the empty decoy configuration");
  CloseHandle(empty);
  for (const std::string& cwd : {dir, paths.work, decoy, std::string("C:\\")}) {
    checks.ExpectEq(CreateIn(checks, dir + "Brundelquaxite.dll", cwd), 1, "Create with the current directory " + cwd);
  }

  checks.Case("a configuration in the current directory only is not used");
  const std::string bare = Install(checks, paths, "unconfigured", "Brundelquaxite.dll", false);
  checks.ExpectEq(CreateIn(checks, bare + "Brundelquaxite.dll", dir), 0, "Create");
  SetCurrentDirectoryA(paths.work.c_str());
}

void RenamedLibraryLooksBesideTheHost(CChecks& checks, const SPaths& paths) {
  checks.Case("the library under another name looks beside the host executable");
  const std::string dir = Install(checks, paths, "renamed", "Renamed.dll", true);
  checks.ExpectEq(CreateIn(checks, dir + "Renamed.dll", dir), 0, "Create, no configuration beside the host");
  const std::string besideHost = paths.work + BQX_CONFIGURATION_FILE_NAME;
  checks.Expect(Copy(paths.configuration, besideHost), "copy the configuration beside the host");
  checks.ExpectEq(CreateIn(checks, dir + "Renamed.dll", dir), 1, "Create, a configuration beside the host");
  DeleteFileA(besideHost.c_str());
}

void LongLibraryPath(CChecks& checks, const SPaths& paths) {
  checks.Case("a library path longer than 255 characters");
  // The longest path that the A functions take: 259 characters.
  const std::string file = "Brundelquaxite.dll";
  const size_t taken = paths.work.size() + std::strlen("long\\") + 1 + file.size();
  if (!checks.Expect(taken < 259, "the work folder leaves room: " + paths.work)) return;
  const std::string folder = std::string("long\\") + std::string(259 - taken, 'q');
  const std::string dir = Install(checks, paths, folder, file, true);
  checks.ExpectEq((dir + file).size(), size_t{259}, "the library's path length");
  checks.ExpectEq(CreateIn(checks, dir + file, paths.work), 1, "Create");
}

// The trace run: the calls whose messages the suite compares with what
// OutputDebugStringA delivered. Each call's messages are listed beside it.
int TraceRun(const SPaths& paths) {
  CLoadedLibrary library(paths.dll);
  if (!library.Ok()) return 1;
  char out[16];
  int32_t outLen = sizeof out;
  // "FindEcuVariant input:", "0|1|5|X|0", "\n"
  library.findEcuVariant(3, "0|1|5|X|0", 9, out, &outLen);
  // Shown up to the zero byte: "FindEcuVariant input:", "a%s\tb", "\n"
  library.findEcuVariant(3, "a%s\tb\0c", 7, out, &outLen);
  // Nothing to show: "FindEcuVariant input:", "", "\n"
  library.findEcuVariant(3, nullptr, 5, out, &outLen);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool trace = argc > 1 && std::strcmp(argv[1], "--trace") == 0;
  const int first = trace ? 2 : 1;
  if (argc <= first || argc > first + 2) {
    std::printf("usage: bqx_host_test.exe [--trace] DLL [CONFIGURATION]\n");
    return 2;
  }
  SPaths paths;
  paths.dll = argv[first];
  if (argc > first + 1) paths.configuration = argv[first + 1];
  paths.work = OwnFolder();
  if (trace) return TraceRun(paths);

  CChecks checks;
  ExportsAreFoundByTheirNames(checks, paths);
  NoConfigurationMeansNothingIsConfigured(checks, paths);
  if (!paths.configuration.empty()) {
    ConfigurationBesideTheLibraryWhateverTheCurrentDirectory(checks, paths);
    RenamedLibraryLooksBesideTheHost(checks, paths);
    LongLibraryPath(checks, paths);
  }
  return checks.Summary();
}
