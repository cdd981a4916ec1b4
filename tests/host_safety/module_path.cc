// A host that loads the module by an unusual path. The module's own path is
// the path the host loaded it by, made absolute, links not resolved, not
// changed by the host's later chdir, whatever bytes its folder names hold;
// the configuration is read beside it.
//
//   host_safety_module_path MODULE CONFIGURATION MODE
//
// MODE symlink: folder L holds the example configuration and a link to the
//   module in folder T, which holds no configuration or one configuring
//   nothing; loaded as L/Brundelquaxite.so, Create reads L's.
// MODE folder_names: the module and its configuration in folders whose
//   names hold a line feed, blanks, a tab, UTF-8, bytes that are not UTF-8, a
//   backslash, " (deleted)" at the end.
// MODE relative: dlopen by a relative path, then chdir to a folder where the
//   same relative path leads to another configuration; Create reads the one
//   beside the file actually loaded.
//
// In every case Create gives 1 and every example lookup answers exactly.

#include <string>

#include "host.h"

namespace {

namespace fs = host::fs;

// Loads by path (from the current folder), optionally moves elsewhere, and
// checks that the example configuration was read; "" or what went wrong.
std::string LoadAndCheck(const std::string& path, const fs::path& moveTo = fs::path()) {
  LoadedModule module(path);
  if (!module.Ok()) return "loading: " + module.error;
  if (!moveTo.empty()) fs::current_path(moveTo);
  if (module.create() != 1) return "Create gave 0";
  std::string problem = host::CheckAnswers(module, true);
  module.destroy();
  return problem;
}

// Another configuration: algorithm 1 alone, under another parameter name.
constexpr const char* kOtherConfiguration =
    "<BRUNDELQUAXITE><ALGORITHMS><ALGORITHM><ID>1</ID><SHORT_NAME>Other</SHORT_NAME>"
    "<ISOCODE_NAME>OtherCode</ISOCODE_NAME></ALGORITHM></ALGORITHMS></BRUNDELQUAXITE>\n";

int Symlink(const host::Args& args) {
  struct Case {
    const char* what;
    bool targetConfigured;  // T holds a configuration that configures nothing
    bool relativeLink;
  };
  const Case kCases[] = {
      {"a link to a module without configuration", false, false},
      {"a link to a module whose configuration configures nothing", true, false},
      {"a relative link to a module whose configuration configures nothing", true, true},
  };
  int failed = 0;
  for (const Case& c : kCases) {
    TempDir dir;
    const fs::path target = dir.Path() / "T";
    const fs::path link = dir.Path() / "L";
    std::string problem = host::PlaceModule(args.module, target);
    if (c.targetConfigured) host::WriteFile(target / BQX_CONFIGURATION_FILE_NAME, host::kEmptyConfiguration);
    std::error_code error;
    fs::create_directories(link);
    fs::create_symlink(c.relativeLink ? fs::path("../T/Brundelquaxite.so") : target / "Brundelquaxite.so",
                       link / "Brundelquaxite.so", error);
    if (!error) fs::copy_file(args.configuration, link / BQX_CONFIGURATION_FILE_NAME, error);
    if (error) problem = "setting up: " + error.message();
    if (problem.empty()) problem = LoadAndCheck((link / "Brundelquaxite.so").string());
    if (!problem.empty()) failed += host::Fail("%s: %s", c.what, problem.c_str());
  }
  return failed == 0 ? 0 : 1;
}

int FolderNames(const host::Args& args) {
  const char* const kNames[] = {
      "line\nfeed",
      "two  blanks and one at the end ",
      " a blank first",
      "tab\there",
      "\xc3\xbcml\xc3\xa4ut \xe2\x82\xac",
      "not utf-8 \xff\xfe",
      "back\\slash",
      "ends (deleted)",
  };
  int failed = 0;
  for (const char* name : kNames) {
    TempDir dir;
    const fs::path folder = dir.Path() / name;
    std::string problem = host::PlaceModule(args.module, folder, args.configuration);
    if (problem.empty()) problem = LoadAndCheck((folder / "Brundelquaxite.so").string());
    if (!problem.empty()) failed += host::Fail("folder %s: %s", host::Excerpt(name).c_str(), problem.c_str());
  }
  return failed == 0 ? 0 : 1;
}

int Relative(const host::Args& args) {
  const char* const kPaths[] = {"sub/Brundelquaxite.so", "./sub/Brundelquaxite.so", "sub/../sub/Brundelquaxite.so"};
  int failed = 0;
  const fs::path start = fs::current_path();
  for (const char* path : kPaths) {
    TempDir dir;
    const fs::path elsewhere = dir.Path() / "elsewhere";
    std::string problem = host::PlaceModule(args.module, dir.Path() / "sub", args.configuration);
    fs::create_directories(elsewhere / "sub");
    host::WriteFile(elsewhere / "sub" / BQX_CONFIGURATION_FILE_NAME, kOtherConfiguration);
    if (problem.empty()) {
      fs::current_path(dir.Path());
      problem = LoadAndCheck(path, elsewhere);
      fs::current_path(start);
    }
    if (!problem.empty()) {
      failed += host::Fail("loaded by \"%s\", then chdir elsewhere: %s", path, problem.c_str());
    }
  }
  return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  host::Args args;
  if (!host::ParseArgs(argc, argv, "symlink|folder_names|relative", args)) return 2;
  host::ReportCrashes();
  if (args.mode == "symlink") return Symlink(args);
  if (args.mode == "folder_names") return FolderNames(args);
  if (args.mode == "relative") return Relative(args);
  return host::Fail("unknown mode %s", args.mode.c_str());
}
