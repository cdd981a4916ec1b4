// The program's entry on Windows: the arguments as the system's wide text
// (wmain, linked with -municode), so that a path in any script arrives whole;
// the tool takes them as UTF-8.

#include <cwchar>
#include <string>
#include <vector>

#include "analysis/module_loader.h"
#include "tools/commands.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(tool::Utf8FromWide(argv[i], std::wcslen(argv[i])));
  return tool::Main(args);
}
