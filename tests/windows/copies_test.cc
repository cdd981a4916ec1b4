// Copies of the library in one process, as a host that keeps two versions side
// by side loads them: each copy reads the configuration of its own folder,
// whatever spelling of its path the host loaded it by, and a copy under
// another file name reads the one beside the host's program.
//
//   bqx_copies_test.exe DLL
//     copies DLL into folders beside this program, each with a configuration
//     of its own, and loads the copies one at a time and then all at once.
//     The suite runs it from a fresh folder of its own.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "brundelquaxite.h"
#include "checks.h"
#include "support.h"

namespace {

using test::CLoadedLibrary;
using test::Copy;
using test::MakeFolders;
using test::Utf8;
using test::Wide;
using test::WriteText;

// The configuration of one folder: a single Fiat entry whose ISO code goes by
// a name of the folder's own, Code<mark>.
std::string ConfigurationMarked(int mark) {
  return "<BRUNDELQUAXITE><SHORT_NAME>Set</SHORT_NAME><ALGORITHMS><ALGORITHM><ID>1</ID>"
         "<SHORT_NAME>Fiat</SHORT_NAME><DESCRIPTION>Copy</DESCRIPTION><ISOCODE_NAME>Code" +
         std::to_string(mark) + "</ISOCODE_NAME></ALGORITHM></ALGORITHMS></BRUNDELQUAXITE>";
}

// A record that only the configuration marked mark answers, with kAnswer.
std::string RecordFor(int mark) {
  const std::string code = "Code" + std::to_string(mark);
  return "1|" + code + "|4711|1|7|ECU_A|1|" + code + "|4711";
}

const char kAnswer[] = "7|ECU_A";

// The mark of the configuration beside this program.
constexpr int kHostMark = 9;

// How the host spells the path it loads a copy by.
enum ESpelling { kPlain, kShort, kSlashes, kLiteral };

struct SCopy {
  const char* what;
  const wchar_t* folder;
  const wchar_t* file;
  ESpelling spelling;
  int mark;  // the mark of the configuration beside the copy
  int read;  // the mark of the configuration the copy must read
};

const SCopy kCopies[] = {
    {"one\\Brundelquaxite.dll by its full path", L"one", L"Brundelquaxite.dll", kPlain, 1, 1},
    {"two\\Brundelquaxite.dll by its full path", L"two", L"Brundelquaxite.dll", kPlain, 2, 2},
    {"by its 8.3 short path", L"a folder with a long name", L"Brundelquaxite.dll", kShort, 3, 3},
    {"by a path with forward slashes", L"slashes", L"Brundelquaxite.dll", kSlashes, 4, 4},
    {"by the \\\\?\\ form of its path", L"literal", L"Brundelquaxite.dll", kLiteral, 5, 5},
    {"under its name in other letters", L"letters", L"BRUNDELQUAXITE.DLL", kPlain, 6, 6},
    {"under another name", L"renamed", L"Renamed.dll", kPlain, 7, kHostMark},
    {"under another name, by its 8.3 short path", L"renamed with a long name", L"Brundelquaxite old.dll", kShort, 8,
     kHostMark},
};

// The path of file as the copy's case spells it; empty (and a failed check)
// where the system gives no such spelling.
std::wstring Spelled(CChecks& checks, const SCopy& copy, const std::wstring& file) {
  std::wstring path = file;
  switch (copy.spelling) {
    case kPlain:
      break;
    case kShort: {
      std::vector<wchar_t> name(32768, L'\0');
      const DWORD length = GetShortPathNameW(file.c_str(), name.data(), static_cast<DWORD>(name.size()));
      path.assign(name.data(), length < name.size() ? length : 0);
      // The case holds only where the file's name really is another, short one.
      const std::wstring shortName = path.substr(path.find_last_of(L'\\') + 1);
      const std::wstring longName = file.substr(file.find_last_of(L'\\') + 1);
      const bool isShort = shortName.size() <= 12 && shortName.find(L'~') != std::wstring::npos &&
                           CompareStringOrdinal(shortName.c_str(), -1, longName.c_str(), -1, TRUE) != CSTR_EQUAL;
      if (!checks.Expect(isShort, "a short name for " + Utf8(file) + ": got " + Utf8(path))) return std::wstring();
      break;
    }
    case kSlashes:
      for (wchar_t& c : path) {
        if (c == L'\\') c = L'/';
      }
      break;
    case kLiteral:
      path = L"\\\\?\\" + path;
      break;
  }
  return path;
}

// Create through a loaded copy, and what it answers: only the record of the
// configuration it must read, none of the others'.
void AnswersByItsConfiguration(CChecks& checks, const SCopy& copy, CLoadedLibrary& library) {
  checks.ExpectEq(library.create(), 1, "Create");
  std::vector<int> marks{kHostMark};
  for (const SCopy& other : kCopies) marks.push_back(other.mark);
  for (int mark : marks) {
    const auto result = library.Find(1, RecordFor(mark));
    const bool answers = mark == copy.read;
    checks.ExpectEq(result.found ? result.out : std::string("-"), std::string(answers ? kAnswer : "-"),
                    "the record of configuration " + std::to_string(mark) + (answers ? " answered" : " not answered"));
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::printf("usage: bqx_copies_test.exe DLL\n");
    return 2;
  }
  const std::wstring dll = argv[1];
  const std::wstring work = test::OwnFolder();
  CChecks checks;

  checks.Case("setting up the copies");
  const std::wstring configurationName = Wide(BQX_CONFIGURATION_FILE_NAME);
  checks.Expect(WriteText(work + configurationName, ConfigurationMarked(kHostMark)),
                "the configuration beside the host");
  std::vector<std::wstring> paths;
  for (const SCopy& copy : kCopies) {
    const std::wstring dir = work + copy.folder + L"\\";
    checks.Expect(MakeFolders(dir), "make " + Utf8(dir));
    checks.Expect(Copy(dll, dir + copy.file), "copy the library to " + Utf8(dir));
    checks.Expect(WriteText(dir + configurationName, ConfigurationMarked(copy.mark)), "the configuration beside it");
    paths.push_back(Spelled(checks, copy, dir + copy.file));
  }

  for (size_t i = 0; i < paths.size(); ++i) {
    checks.Case(std::string("alone, ") + kCopies[i].what + ": " + Utf8(paths[i]));
    if (paths[i].empty()) continue;
    CLoadedLibrary library(paths[i]);
    if (!checks.Expect(library.Ok(), "load")) continue;
    AnswersByItsConfiguration(checks, kCopies[i], library);
    library.destroy();
  }

  // Every copy loaded at once, then each created and asked, the last loaded
  // first: whichever copy the system would give for the library's name, the
  // others must not read its folder.
  std::vector<std::unique_ptr<CLoadedLibrary>> loaded;
  for (const std::wstring& path : paths) {
    loaded.push_back(path.empty() ? nullptr : std::make_unique<CLoadedLibrary>(path));
  }
  for (size_t i = paths.size(); i-- > 0;) {
    checks.Case(std::string("all loaded at once, ") + kCopies[i].what);
    if (loaded[i] == nullptr || !checks.Expect(loaded[i]->Ok(), "load " + Utf8(paths[i]))) continue;
    AnswersByItsConfiguration(checks, kCopies[i], *loaded[i]);
  }
  for (const auto& library : loaded) {
    if (library != nullptr && library->Ok()) library->destroy();
  }
  return checks.Summary();
}
