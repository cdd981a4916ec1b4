// Configurations saved as UTF-16, as Notepad's "Unicode" and Windows
// PowerShell 5.1's Out-File save them.
//
//   bqx_encoding_test.exe DLL
//     DLL is a copy of the library alone in a folder. For each case the
//     program writes the configuration beside it, in UTF-16 with the byte-order
//     mark of either order, loads the library, and checks that Create reads
//     it and that a record naming the parameter with the name's UTF-8 bytes
//     is answered. It leaves the last configuration there (UTF-16BE, a name
//     outside ASCII) for the suite's check of the tool.
#include <windows.h>

#include <cstdio>
#include <string>

#include "checks.h"
#include "support.h"

namespace {

using test::CLoadedLibrary;
using test::Utf8;
using test::Wide;

// The text's UTF-16 form as the system converts it, with its mark first.
std::string SavedAsUtf16(const std::string& utf8, bool bigEndian) {
  std::string bytes;
  for (const wchar_t unit : L"\uFEFF" + Wide(utf8)) {
    const char high = static_cast<char>((unit >> 8) & 0xFF);
    const char low = static_cast<char>(unit & 0xFF);
    bytes += bigEndian ? high : low;
    bytes += bigEndian ? low : high;
  }
  return bytes;
}

std::string Configuration(const std::string& isoCodeName) {
  return "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<BRUNDELQUAXITE>\r\n  <SHORT_NAME>S</SHORT_NAME>\r\n"
         "  <ALGORITHMS>\r\n    <ALGORITHM><ID>1</ID><SHORT_NAME>Fiat</SHORT_NAME><ISOCODE_NAME>" +
         isoCodeName + "</ISOCODE_NAME></ALGORITHM>\r\n  </ALGORITHMS>\r\n</BRUNDELQUAXITE>\r\n";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::printf("usage: bqx_encoding_test.exe DLL\n");
    return 2;
  }
  const std::wstring dll = argv[1];
  const std::wstring configuration = dll.substr(0, dll.find_last_of(L"\\/") + 1) + L"Brundelquaxite.xml";
  struct SCase {
    const char* what;
    std::string isoCodeName;
  };
  // U+00F6, U+7801 and U+1D11E (a surrogate pair).
  const SCase cases[] = {
      {"ASCII names", "IsoCode"},
      {"a name outside ASCII", "Iso\xc3\xb6\xe7\xa0\x81\xf0\x9d\x84\x9e"},
  };
  CChecks checks;
  for (const SCase& c : cases) {
    for (const bool bigEndian : {false, true}) {
      checks.Case(std::string(bigEndian ? "UTF-16BE, " : "UTF-16LE, ") + c.what);
      if (!checks.Expect(test::WriteText(configuration, SavedAsUtf16(Configuration(c.isoCodeName), bigEndian)),
                         "write " + Utf8(configuration))) {
        continue;
      }
      CLoadedLibrary library(dll);
      if (!checks.Expect(library.Ok(), "load " + Utf8(dll))) continue;
      checks.ExpectEq(library.create(), 1, "Create");
      const std::string name = c.isoCodeName;
      const CLoadedLibrary::SResult found =
          library.Find(1, "1|" + name + "|A|2|7|ECU_A|1|" + name + "|A|8|ECU_B|1|" + name + "|B");
      checks.ExpectEq(found.found, true, "the record naming " + name);
      checks.ExpectEq(found.out, std::string("7|ECU_A"), "its answer");
      library.destroy();
    }
  }
  return checks.Summary();
}
