#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tools/tests/tool_cases.h"
#include "tools/tests/tool_runner.h"

// The cases of tool_cases.tsv against the built tool, set up as the file
// describes; scripts/test.d/30-windows.sh runs the same cases under wine.
namespace {

namespace fs = std::filesystem;

// Counts the lines whose text before the first tab is only digits and minus signs: "12-3\tx"
// counts, "# a\tb" stops at the "#" and does not.
size_t CountRequests(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  size_t requests = 0;
  for (std::string line; std::getline(file, line);) {
    const size_t tab = line.find('\t');
    if (tab != std::string::npos && line.find_first_not_of("0123456789-") == tab) ++requests;
  }
  return requests;
}

class ToolCasesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.Path().empty());
    root = fs::canonical(dir.Path());
    const fs::path module = BQX_MODULE_PATH;
    const fs::path configuration = module.parent_path() / "Brundelquaxite.xml";
    for (const char* folder : {"installed", "alone", "bare", "cwd", "scratch"}) fs::create_directory(root / folder);
    fs::copy_file(BQX_TOOL_PATH, root / "installed" / "ecu-identify");
    fs::copy_file(module, root / "installed" / module.filename());
    fs::copy_file(configuration, root / "installed" / "Brundelquaxite.xml");
    fs::copy_file(BQX_TOOL_PATH, root / "alone" / "ecu-identify");
    fs::copy_file(module, root / "bare" / module.filename());

    std::string deep = "long-\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd";
    for (int k = 0; k < 5; ++k) deep += "/" + std::string(60, 'l');
    const std::vector<std::string> names = {"\xd0\x98\xd0\xb2\xd0\xb0\xd0\xbd", "\xe6\x95\xb0\xe6\x8d\xae",
                                            "\xce\x94\xce\xbf\xce\xba\xce\xb9\xce\xbc\xce\xae", "\xf0\x9d\x84\x9e",
                                            deep};
    for (const std::string& name : names) {
      const fs::path folder = root / "named" / fs::u8path(name);
      fs::create_directories(folder / "bare");
      fs::copy_file(module, folder / module.filename());
      fs::copy_file(module, folder / "bare" / module.filename());
      fs::copy_file(configuration, folder / "Brundelquaxite.xml");
      fs::copy_file(BQX_CASES_PATH, folder / "cases.tsv");
      std::ofstream(folder / "record.txt", std::ios::binary)
          << "1|IsoCode|4711|2|7|ECU_A|1|IsoCode|4711|9|ECU_B|1|IsoCode|4712\n";
      if (name != deep) fs::copy_file(BQX_TOOL_PATH, folder / "ecu-identify");
      folders.push_back({name, folder.string(), name == deep});
    }
    words = {{"module_file", module.filename().string()},
             {"sep", "/"},
             {"eol", "\n"},
             {"cases", BQX_CASES_PATH},
             {"requests", std::to_string(CountRequests(BQX_CASES_PATH))},
             {"alone", (root / "alone").string()},
             {"bare", (root / "bare").string()},
             {"partial", BQX_PARTIAL_MODULE_PATH}};
  }

  struct SFolder {
    std::string name;
    std::string path;
    bool deep;
  };

  // Words are filled in before matching, so a pattern's leading "=" or "*" applies to the finished
  // text. The checks are non-fatal: one failing case doesn't stop the later ones.
  void RunCase(const SToolCase& c, const std::map<std::string, std::string>& filled, const std::string& tool) {
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(FillIn(arg, filled));
    const std::string out = FillIn(c.out, filled);
    const std::string err = FillIn(c.err, filled);
    SCOPED_TRACE(FillIn(c.name, filled));
    const SToolRun run = RunProgram(tool, args, FillIn(c.input, filled), root / "scratch", root / "cwd");
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_TRUE(MatchesCasePattern(run.out, out)) << "out: " << run.out << "\nexpected: " << out;
    EXPECT_TRUE(MatchesCasePattern(run.err, err)) << "err: " << run.err << "\nexpected: " << err;
  }

  TempDir dir;
  fs::path root;
  std::vector<SFolder> folders;
  std::map<std::string, std::string> words;
};

TEST_F(ToolCasesTest, EveryCaseOfTheFile) {
  const std::vector<SToolCase> cases = ReadToolCases(BQX_TOOL_CASES_PATH);
  ASSERT_GT(cases.size(), 10u);
  for (const SToolCase& c : cases) {
    bool perFolder = c.tool == "folder";
    for (const std::string& field : c.args) perFolder = perFolder || field.find("{folder}") != std::string::npos;
    if (!perFolder) {
      RunCase(c, words, (root / c.tool / "ecu-identify").string());
      continue;
    }
    for (const SFolder& folder : folders) {
      if (folder.deep && c.tool == "folder") continue;
      std::map<std::string, std::string> filled = words;
      filled["folder"] = folder.path;
      filled["name"] = folder.name;
      const std::string tool =
          c.tool == "folder" ? folder.path + "/ecu-identify" : (root / c.tool / "ecu-identify").string();
      RunCase(c, filled, tool);
    }
  }
}

}  // namespace
