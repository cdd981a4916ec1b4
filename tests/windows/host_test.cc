// A Windows host of the library, as a diagnostic program uses it: it copies
// Brundelquaxite.dll into folders of its own, loads each copy by path, finds
// the three exports by name and calls them.
//
//   bqx_host_test.exe DLL CONFIGURATION CASES
//     runs the cases, with the example configuration and the requests it
//     answers (tests/windows/cases.tsv). Work folders are made beside this
//     program, which therefore runs from a fresh folder of its own.
//   bqx_host_test.exe --trace DLL
//     makes the calls whose trace messages the suite compares.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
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

bool WriteText(const std::string& path, const std::string& text) {
  const HANDLE file =
      CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                  written == text.size();
  CloseHandle(file);
  return ok;
}

bool ReadText(const std::string& path, std::string& text) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  text.clear();
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) text.append(chunk, got);
  CloseHandle(file);
  return true;
}

// One request and the answer it must give ("-": none), a line of the cases
// file: ALGO_ID<TAB>RECORD<TAB>EXPECTED; blank lines and # lines are skipped.
struct SRequest {
  int32_t algoId;
  std::string record;
  std::string expected;
};

bool ReadRequests(const std::string& path, std::vector<SRequest>& requests) {
  std::string text;
  if (!ReadText(path, text)) return false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const size_t first = line.find('\t');
    const size_t second = first == std::string::npos ? first : line.find('\t', first + 1);
    if (second == std::string::npos) return false;
    requests.push_back({static_cast<int32_t>(std::strtol(line.substr(0, first).c_str(), nullptr, 10)),
                        line.substr(first + 1, second - first - 1), line.substr(second + 1)});
  }
  return !requests.empty();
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

  // What FindEcuVariant left: its result, the stored length, and the buffer
  // up to that length (all of it when the length is beyond the buffer).
  struct SResult {
    bool found;
    int32_t outLen;
    std::string out;
  };

  SResult Find(int32_t algoId, const std::string& record, int32_t outSize = 64) const {
    std::vector<char> out(static_cast<size_t>(outSize), 'o');
    int32_t outLen = outSize;
    const bool found = findEcuVariant(algoId, record.data(), static_cast<int32_t>(record.size()),
                                      out.data(), &outLen);
    const size_t shown = outLen < 0 ? 0 : std::min(static_cast<size_t>(outLen), out.size());
    return {found, outLen, std::string(out.data(), shown)};
  }

  HMODULE module;
  BqxCreateFn create = nullptr;
  BqxDestroyFn destroy = nullptr;
  BqxFindEcuVariantFn findEcuVariant = nullptr;
};

struct SPaths {
  std::string dll;            // the library as built
  std::string configuration;  // the example configuration
  std::string cases;          // the requests it answers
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

// Create's result for the library at dll, loaded afresh with the current
// directory set to cwd.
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

void EveryRequestIsAnswered(CChecks& checks, const SPaths& paths) {
  checks.Case("Create, every configured algorithm answers, Destroy");
  std::vector<SRequest> requests;
  if (!checks.Expect(ReadRequests(paths.cases, requests), "read the requests in " + paths.cases)) return;
  const std::string dir = Install(checks, paths, "answers", "Brundelquaxite.dll", true);
  CLoadedLibrary library(dir + "Brundelquaxite.dll");
  if (!checks.Expect(library.Ok(), "load the copy")) return;
  checks.ExpectEq(library.create(), 1, "Create");
  for (const SRequest& request : requests) {
    const auto result = library.Find(request.algoId, request.record);
    const std::string what = "ID " + std::to_string(request.algoId) + " " + request.record;
    checks.ExpectEq(result.found ? result.out : std::string("-"), request.expected, what);
    if (!result.found) checks.ExpectEq(result.outLen, 64, what + ": outLen untouched");
  }
  // An answer one byte too long for the buffer: not written, its length told.
  const SRequest& first = requests.front();
  if (first.expected != "-") {
    const int32_t needed = static_cast<int32_t>(first.expected.size());
    const auto result = library.Find(first.algoId, first.record, needed - 1);
    checks.Expect(!result.found, "a buffer one byte short gives false");
    checks.ExpectEq(result.outLen, needed, "the length the answer needs");
    checks.ExpectEq(result.out, std::string(static_cast<size_t>(needed - 1), 'o'), "the buffer untouched");
  }
  library.destroy();
  checks.Expect(!library.Find(first.algoId, first.record).found, "nothing answers after Destroy");
}

void DeeplyNestedConfiguration(CChecks& checks, const SPaths& paths) {
  // A host's thread has a smaller stack here than elsewhere: no nesting may
  // exhaust it while the configuration is read and walked.
  checks.Case("a configuration nested far deeper than the stack could follow");
  const std::string dir = Install(checks, paths, "deep", "Brundelquaxite.dll", false);
  std::string text =
      "<BRUNDELQUAXITE><SHORT_NAME>S</SHORT_NAME><ALGORITHMS><A><ID>11</ID><SHORT_NAME>P</SHORT_NAME>";
  for (int level = 0; level < 200000; ++level) text += "<a>";
  checks.Expect(WriteText(dir + BQX_CONFIGURATION_FILE_NAME, text), "write the configuration");
  CLoadedLibrary library(dir + "Brundelquaxite.dll");
  if (!checks.Expect(library.Ok(), "load the copy")) return;
  checks.ExpectEq(library.create(), 1, "Create");
  const auto result = library.Find(11, "1|A|1|2|5|DEFAULT|0|6|P6|1|A|1");
  checks.Expect(result.found, "the entry before the nesting answers");
  checks.ExpectEq(result.out, std::string("6|P6"), "answer");
  library.destroy();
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
// OutputDebugStringA delivered, in tests/windows/trace.expected.
int TraceRun(const SPaths& paths) {
  // A configuration of its own, so that the walk's messages are known here:
  // one Fiat entry with an empty description.
  CChecks quiet;
  const std::string dir = Install(quiet, paths, "traced", "Brundelquaxite.dll", false);
  WriteText(dir + BQX_CONFIGURATION_FILE_NAME,
            "<BRUNDELQUAXITE><SHORT_NAME>Set</SHORT_NAME><ALGORITHMS><ALGORITHM><ID> 1</ID>"
            "<SHORT_NAME>Fiat</SHORT_NAME><DESCRIPTION></DESCRIPTION><ISOCODE_NAME>Iso</ISOCODE_NAME>"
            "</ALGORITHM></ALGORITHMS></BRUNDELQUAXITE>");
  CLoadedLibrary library(dir + "Brundelquaxite.dll");
  if (!library.Ok()) return 1;
  char out[16];
  int32_t outLen = sizeof out;
  library.findEcuVariant(3, "0|1|5|X|0", 9, out, &outLen);
  // Shown up to the zero byte.
  library.findEcuVariant(3, "a%s\tb\0c", 7, out, &outLen);
  // Nothing to show.
  library.findEcuVariant(3, nullptr, 5, out, &outLen);
  if (library.create() != 1) return 1;
  const std::string record = "1|Iso|A1|2|7|ECU_A|1|Iso|A1|8|ECU_B|0";
  if (!library.findEcuVariant(1, record.data(), static_cast<int32_t>(record.size()), out, &outLen)) return 1;
  library.destroy();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  SPaths paths;
  paths.work = OwnFolder();
  if (argc == 3 && std::strcmp(argv[1], "--trace") == 0) {
    paths.dll = argv[2];
    return TraceRun(paths);
  }
  if (argc != 4) {
    std::printf("usage: bqx_host_test.exe DLL CONFIGURATION CASES\n"
                "       bqx_host_test.exe --trace DLL\n");
    return 2;
  }
  paths.dll = argv[1];
  paths.configuration = argv[2];
  paths.cases = argv[3];

  CChecks checks;
  ExportsAreFoundByTheirNames(checks, paths);
  NoConfigurationMeansNothingIsConfigured(checks, paths);
  EveryRequestIsAnswered(checks, paths);
  ConfigurationBesideTheLibraryWhateverTheCurrentDirectory(checks, paths);
  RenamedLibraryLooksBesideTheHost(checks, paths);
  LongLibraryPath(checks, paths);
  DeeplyNestedConfiguration(checks, paths);
  return checks.Summary();
}
