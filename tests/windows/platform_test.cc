// The Windows platform layer, linked into a program of its own.
//
//   bqx_platform_test.exe DLL LENGTH
//     The suite runs this program, with a copy of the library as DLL beside
//     it, from a folder whose paths are longer than 255 characters (LENGTH
//     256) and from one named outside the ANSI code page (LENGTH 0); the
//     program's path and the library's have at least LENGTH characters.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "checks.h"
#include "platform/platform.h"
#include "support.h"

namespace {

using test::AnyLength;
using test::MakeFolders;
using test::ModulePath;
using test::Utf8;
using test::WriteText;

void OwnModulePathIsTheProgramsPath(CChecks& checks, const std::wstring& dllPath, size_t length) {
  // The code is this program's, which is not named Brundelquaxite.dll: the
  // host executable's path, as for a copy of the library under another name.
  checks.Case("the library's code in a program: the program's path");
  const std::wstring exe = ModulePath(nullptr);
  checks.Expect(exe.size() >= length, "this program's path has at least " + std::to_string(length) + " characters");
  checks.ExpectEq(bqx::platform::OwnModulePath(), Utf8(exe), "own path");

  checks.Case("the library loaded beside: still the program's path, not the library's");
  HMODULE library = LoadLibraryW(dllPath.c_str());
  if (checks.Expect(library != nullptr, "load " + Utf8(dllPath))) {
    checks.ExpectEq(bqx::platform::OwnModulePath(), Utf8(exe), "own path");
    FreeLibrary(library);
  }
}

// One file read under every spelling a path may have. Below MAX_PATH the
// system takes a path as it is; from MAX_PATH on only in the literal form
// (\\?\ in front), which takes nothing but an absolute path with backslashes
// and no "." or ".." components, so each of those spellings is tried at that
// length.
void RegularFileUnderAnySpelling(CChecks& checks) {
  const std::wstring folder = test::OwnFolder();
  const std::string text = "<probe \xd0\x98/>\n";
  const std::wstring shortFile = folder + L"probe.xml";
  // Below this program's folder, a folder path of more than MAX_PATH
  // characters on its own, named outside the ANSI code page.
  std::wstring relative = L"read \u0418\u0432\u0430\u043d \U0001D11E";
  while (relative.size() < MAX_PATH + 20) relative += L"\\" + std::wstring(60, L'r');
  const std::wstring deep = folder + relative + L"\\";
  checks.Case("setting up a folder of " + std::to_string(deep.size()) + " characters");
  checks.Expect(MakeFolders(deep), "make " + Utf8(deep));
  checks.Expect(WriteText(shortFile, text), "write " + Utf8(shortFile));
  checks.Expect(WriteText(deep + L"probe.xml", text), "write the probe in the long folder");
  // What a lax conversion would make of a byte that is not UTF-8.
  checks.Expect(WriteText(folder + L"probe\uFFFD.xml", text), "write the probe named with U+FFFD");
  checks.Expect(SetCurrentDirectoryW(folder.c_str()) != 0, "change to " + Utf8(folder));

  std::wstring slashed = deep + L"probe.xml";
  for (wchar_t& c : slashed) {
    if (c == L'\\') c = L'/';
  }
  const size_t cut = relative.find(L'\\');
  const std::wstring first = relative.substr(0, cut);
  const std::wstring dotted = folder + L".\\" + first + L"\\..\\" + relative + L"\\.\\probe.xml";

  struct SRead {
    const char* what;
    std::string path;
    size_t maxBytes;
    bool read;
  };
  const SRead reads[] = {
      {"a short absolute path", Utf8(shortFile), 1024, true},
      {"a long absolute path", Utf8(deep + L"probe.xml"), 1024, true},
      {"a long path with slashes", Utf8(slashed), 1024, true},
      {"a long path with . and .. components", Utf8(dotted), 1024, true},
      {"a long path relative to the current folder", Utf8(relative + L"\\probe.xml"), 1024, true},
      {"a long path in the literal form", Utf8(AnyLength(deep + L"probe.xml")), 1024, true},
      {"a long path, the file exactly as large as allowed", Utf8(deep + L"probe.xml"), text.size(), true},
      {"a long path, the file one byte larger than allowed", Utf8(deep + L"probe.xml"), text.size() - 1, false},
      {"a long path naming a folder", Utf8(deep), 1024, false},
      {"a long path naming no file", Utf8(deep + L"absent.xml"), 1024, false},
      {"bytes that are not UTF-8", Utf8(folder) + "probe\xff.xml", 1024, false},
      {"an empty path", "", 1024, false},
  };
  for (const SRead& read : reads) {
    checks.Case(std::string("ReadRegularFile: ") + read.what);
    std::string got = "untouched";
    const bool ok = bqx::platform::ReadRegularFile(read.path, read.maxBytes, got);
    checks.ExpectEq(ok, read.read, "read " + read.path);
    checks.ExpectEq(got, read.read ? text : std::string("untouched"), "text");
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::printf("usage: bqx_platform_test.exe DLL LENGTH\n");
    return 2;
  }
  CChecks checks;
  OwnModulePathIsTheProgramsPath(checks, argv[1], std::wcstoul(argv[2], nullptr, 10));
  RegularFileUnderAnySpelling(checks);
  return checks.Summary();
}
