// A Windows host of the library, as a diagnostic program uses it: it copies
// Brundelquaxite.dll into folders of its own, loads each copy by path, finds
// the three exports by name and calls them.
//
//   bqx_host_test.exe DLL CONFIGURATION CASES
//     runs the cases, with the example configuration and the requests it
//     answers (tests/windows/cases.tsv). Work folders are made beside this
//     program, which therefore runs from a fresh folder of its own; the suite
//     runs it from a plainly named one and from one named in several scripts.
//   bqx_host_test.exe --trace DLL
//     makes the calls whose trace messages the suite compares, with a
//     debug-output viewer of its own that prints the messages it takes.
//   bqx_host_test.exe --trace-debugged DLL
//     the same calls without the viewer, for a run under a debugger
//     (bqx_debugger_test.exe), which prints them.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "brundelquaxite.h"
#include "checks.h"
#include "support.h"
#include "viewer.h"

namespace {

using test::AnyLength;
using test::CLoadedLibrary;
using test::Copy;
using test::MakeFolders;
using test::ReadRequests;
using test::SRequest;
using test::Utf8;
using test::Wide;
using test::WriteText;

struct SPaths {
  std::wstring dll;            // the library as built
  std::wstring configuration;  // the example configuration
  std::wstring cases;          // the requests it answers
  std::wstring work;           // this program's folder, where cases make theirs
};

// A fresh folder under the work folder holding a copy of the library under
// dllName and, when given, the configuration beside it.
std::wstring Install(CChecks& checks, const SPaths& paths, const std::wstring& folder, const std::wstring& dllName,
                     bool withConfiguration) {
  const std::wstring dir = paths.work + folder + L"\\";
  checks.Expect(MakeFolders(dir), "make " + Utf8(dir));
  checks.Expect(Copy(paths.dll, dir + dllName), "copy the library to " + Utf8(dir));
  if (withConfiguration) {
    checks.Expect(Copy(paths.configuration, dir + Wide(BQX_CONFIGURATION_FILE_NAME)),
                  "copy the configuration to " + Utf8(dir));
  }
  return dir;
}

void ExportsAreFoundByTheirNames(CChecks& checks, const SPaths& paths) {
  checks.Case("the exports are found by their names, and only by those");
  CLoadedLibrary library(paths.dll);
  if (!checks.Expect(library.Ok(), "load " + Utf8(paths.dll) + " and find the three exports")) return;
  for (const char* bare : {"Create", "Destroy", "FindEcuVariant", "__Create", "DllMain"}) {
    checks.Expect(library.Export(bare) == nullptr, std::string("no export named ") + bare);
  }
}

void NoConfigurationMeansNothingIsConfigured(CChecks& checks, const SPaths& paths) {
  checks.Case("no configuration beside the library");
  const std::wstring dir = Install(checks, paths, L"bare", L"Brundelquaxite.dll", false);
  CLoadedLibrary library(dir + L"Brundelquaxite.dll");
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
int32_t CreateIn(CChecks& checks, const std::wstring& dll, const std::wstring& cwd) {
  const bool moved = SetCurrentDirectoryW(cwd.c_str()) != 0;
  checks.Expect(moved, "change to " + Utf8(cwd));
  CLoadedLibrary library(dll);
  if (!checks.Expect(library.Ok(), "load " + Utf8(dll))) return -1;
  const int32_t created = library.create();
  library.destroy();
  return created;
}

void ConfigurationBesideTheLibraryWhateverTheCurrentDirectory(CChecks& checks, const SPaths& paths) {
  checks.Case("the configuration beside the library, whatever the current directory");
  const std::wstring dir = Install(checks, paths, L"configured", L"Brundelquaxite.dll", true);
  // A decoy in a folder of its own: an empty configuration configures nothing.
  const std::wstring decoy = paths.work + L"decoy\\";
  checks.Expect(MakeFolders(decoy), "make " + Utf8(decoy));
  checks.Expect(WriteText(decoy + Wide(BQX_CONFIGURATION_FILE_NAME), ""), "write the empty decoy configuration");
  for (const std::wstring& cwd : {dir, paths.work, decoy, std::wstring(L"C:\\")}) {
    checks.ExpectEq(CreateIn(checks, dir + L"Brundelquaxite.dll", cwd), 1,
                    "Create with the current directory " + Utf8(cwd));
  }

  checks.Case("a configuration in the current directory only is not used");
  const std::wstring bare = Install(checks, paths, L"unconfigured", L"Brundelquaxite.dll", false);
  checks.ExpectEq(CreateIn(checks, bare + L"Brundelquaxite.dll", dir), 0, "Create");
  SetCurrentDirectoryW(paths.work.c_str());
}

void RenamedLibraryLooksBesideTheHost(CChecks& checks, const SPaths& paths) {
  checks.Case("the library under another name looks beside the host executable");
  const std::wstring dir = Install(checks, paths, L"renamed", L"Renamed.dll", true);
  checks.ExpectEq(CreateIn(checks, dir + L"Renamed.dll", dir), 0, "Create, no configuration beside the host");
  const std::wstring besideHost = paths.work + Wide(BQX_CONFIGURATION_FILE_NAME);
  checks.Expect(Copy(paths.configuration, besideHost), "copy the configuration beside the host");
  checks.ExpectEq(CreateIn(checks, dir + L"Renamed.dll", dir), 1, "Create, a configuration beside the host");
  DeleteFileW(besideHost.c_str());
  SetCurrentDirectoryW(paths.work.c_str());
}

void EveryRequestIsAnswered(CChecks& checks, const SPaths& paths) {
  checks.Case("Create, every configured algorithm answers, Destroy");
  std::vector<SRequest> requests;
  if (!checks.Expect(ReadRequests(paths.cases, requests), "read the requests in " + Utf8(paths.cases))) return;
  const std::wstring dir = Install(checks, paths, L"answers", L"Brundelquaxite.dll", true);
  CLoadedLibrary library(dir + L"Brundelquaxite.dll");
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

// The library in folders named as users name them, in any script and at any
// length: loaded from there, it finds the configuration beside it, and a
// lookup answers. The path the host loads by is the folder's plain path, or
// (for the long one) also its literal \\?\ form, the one a host must use
// where long paths are not enabled.
void FolderOfAnyName(CChecks& checks, const SPaths& paths) {
  std::vector<SRequest> requests;
  if (!checks.Expect(ReadRequests(paths.cases, requests), "read the requests in " + Utf8(paths.cases))) return;
  const SRequest& request = requests.front();
  // Segments of 60 characters up to a folder path of about 300 characters.
  std::wstring deep = L"long \u0418\u0432\u0430\u043d";
  while (paths.work.size() + deep.size() < 300) deep += L"\\" + std::wstring(60, L'x');
  struct SFolder {
    const char* what;
    std::wstring name;
    bool literal;  // loaded by the \\?\ form
  };
  const SFolder folders[] = {
      {"plain letters", L"plain", false},
      {"a space", L"a b", false},
      {"a letter of the ANSI code page", L"\u00fc", false},
      {"Cyrillic", L"\u0418\u0432\u0430\u043d", false},
      {"Chinese", L"\u6570\u636e", false},
      {"Greek", L"\u0394\u03bf\u03ba\u03b9\u03bc\u03ae", false},
      {"a character outside the Basic Multilingual Plane", L"\U0001D11E", false},
      {"scripts mixed, with spaces", L"\u0418\u0432\u0430\u043d \u6570\u636e \U0001D11E \u00fc", false},
      {"about 300 characters", deep, false},
      {"about 300 characters, loaded by the \\\\?\\ form", deep, true},
  };
  for (const SFolder& folder : folders) {
    checks.Case(std::string("a folder named with ") + folder.what);
    const std::wstring dir = Install(checks, paths, L"named\\" + folder.name, L"Brundelquaxite.dll", true);
    const std::wstring dll = dir + L"Brundelquaxite.dll";
    CLoadedLibrary library(folder.literal ? AnyLength(dll) : dll);
    if (!checks.Expect(library.Ok(), "load " + Utf8(dll))) continue;
    checks.ExpectEq(library.create(), 1, "Create");
    const auto result = library.Find(request.algoId, request.record);
    checks.ExpectEq(result.found ? result.out : std::string("-"), request.expected,
                    "ID " + std::to_string(request.algoId) + " " + request.record);
    library.destroy();
  }
}

void DeeplyNestedConfiguration(CChecks& checks, const SPaths& paths) {
  // A host's thread has a smaller stack here than elsewhere: no nesting may
  // exhaust it while the configuration is read and walked.
  checks.Case("a configuration nested far deeper than the stack could follow");
  const std::wstring dir = Install(checks, paths, L"deep", L"Brundelquaxite.dll", false);
  std::string text = "<BRUNDELQUAXITE><SHORT_NAME>S</SHORT_NAME><ALGORITHMS><A><ID>11</ID><SHORT_NAME>P</SHORT_NAME>";
  for (int level = 0; level < 200000; ++level) text += "<a>";
  checks.Expect(WriteText(dir + Wide(BQX_CONFIGURATION_FILE_NAME), text), "write the configuration");
  CLoadedLibrary library(dir + L"Brundelquaxite.dll");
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
  const std::wstring file = L"Brundelquaxite.dll";
  const size_t taken = paths.work.size() + std::wcslen(L"long\\") + 1 + file.size();
  if (!checks.Expect(taken < 259, "the work folder leaves room: " + Utf8(paths.work))) return;
  const std::wstring folder = L"long\\" + std::wstring(259 - taken, L'q');
  const std::wstring dir = Install(checks, paths, folder, file, true);
  checks.ExpectEq((dir + file).size(), size_t{259}, "the library's path length");
  checks.ExpectEq(CreateIn(checks, dir + file, paths.work), 1, "Create");
}

// The trace run: the calls whose messages the suite compares with what a
// viewer or a debugger takes, in tests/windows/trace.expected.
int TraceCalls(const SPaths& paths) {
  // A configuration of its own, so that the walk's messages are known here:
  // one Fiat entry with an empty description.
  CChecks quiet;
  const std::wstring dir = Install(quiet, paths, L"traced", L"Brundelquaxite.dll", false);
  WriteText(dir + Wide(BQX_CONFIGURATION_FILE_NAME),
            "<BRUNDELQUAXITE><SHORT_NAME>Set</SHORT_NAME><ALGORITHMS><ALGORITHM><ID> 1</ID>"
            "<SHORT_NAME>Fiat</SHORT_NAME><DESCRIPTION></DESCRIPTION><ISOCODE_NAME>Iso</ISOCODE_NAME>"
            "</ALGORITHM></ALGORITHMS></BRUNDELQUAXITE>");
  CLoadedLibrary library(dir + L"Brundelquaxite.dll");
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

int TraceRun(const SPaths& paths, bool withViewer) {
  if (!withViewer) return TraceCalls(paths);
  test::CViewer viewer;
  if (!viewer.Ok()) return 1;
  const int status = TraceCalls(paths);
  for (const std::string& message : viewer.Messages()) std::printf("%s\n", test::Quoted(message).c_str());
  return status;
}

}  // namespace

// The arguments come as the system's wide text, so that paths in any script
// arrive whole.
int wmain(int argc, wchar_t** argv) {
  SPaths paths;
  paths.work = test::OwnFolder();
  if (argc == 3 && (std::wcscmp(argv[1], L"--trace") == 0 || std::wcscmp(argv[1], L"--trace-debugged") == 0)) {
    paths.dll = argv[2];
    return TraceRun(paths, std::wcscmp(argv[1], L"--trace") == 0);
  }
  if (argc != 4) {
    std::printf(
        "usage: bqx_host_test.exe DLL CONFIGURATION CASES\n"
        "       bqx_host_test.exe --trace|--trace-debugged DLL\n");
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
  FolderOfAnyName(checks, paths);
  LongLibraryPath(checks, paths);
  DeeplyNestedConfiguration(checks, paths);
  return checks.Summary();
}
