#ifndef BQX_TOOLS_TESTS_MODULE_FOLDER_H
#define BQX_TOOLS_TESTS_MODULE_FOLDER_H

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tools/tests/tool_runner.h"

// A fresh folder holding a copy of the built module with the configuration
// shipped with the build beside it, and a scratch folder for the tool's runs.
class ModuleFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.Path().empty());
    std::filesystem::create_directory(Scratch());
    std::filesystem::copy_file(BQX_MODULE_PATH, Module());
    std::filesystem::copy_file(std::filesystem::path(BQX_MODULE_PATH).parent_path() / "Brundelquaxite.xml",
                               dir.Path() / "Brundelquaxite.xml");
  }

  std::filesystem::path Module() const { return dir.Path() / "Brundelquaxite.so"; }
  // The configuration beside the module, as the tool names it.
  std::string ConfigurationFile() const {
    return (std::filesystem::weakly_canonical(dir.Path()) / "Brundelquaxite.xml").string();
  }
  std::filesystem::path Scratch() const { return dir.Path() / "scratch"; }

  // The tool run as COMMAND --library MODULE ARGS..., on this copy.
  SToolRun RunCommand(const std::string& command, std::vector<std::string> args) const {
    args.insert(args.begin(), {command, "--library", Module().string()});
    return RunProgram(BQX_TOOL_PATH, args, "", Scratch());
  }

  TempDir dir;
};

#endif  // BQX_TOOLS_TESTS_MODULE_FOLDER_H
