/*
 * Drives the built shared module as a host would, through function pointers looked up in a freshly
 * copied file, and checks that the running program's own path does not depend on the working
 * directory.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>

#include "platform/platform.h"
#include "support/loaded_module.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(ModuleTest, HostLoadsTheModuleByPathAndCallsItsExportsByName) {
  TempDir dir;
  const fs::path copy = dir.Path() / "Brundelquaxite.so";
  fs::copy_file(BQX_MODULE_PATH, copy);
  LoadedModule module(copy.string());
  ASSERT_TRUE(module.Ok()) << module.error;

  // No configuration beside this copy: nothing is configured.
  EXPECT_EQ(module.create(), 0);
  // The fill reveals a write: a call that finds nothing must leave these bytes and the declared
  // size of 8 alone.
  char out[8] = {'o', 'o', 'o', 'o', 'o', 'o', 'o', 'o'};
  int32_t outLen = sizeof out;
  EXPECT_FALSE(module.findEcuVariant(1, "0|1|5|X|0", 9, out, &outLen));
  EXPECT_EQ(outLen, 8);
  EXPECT_EQ(out[0], 'o');
  module.destroy();
  module.destroy();
}

TEST(ModuleTest, OwnPathIsAbsoluteWhateverTheCurrentDirectory) {
  const fs::path exe = fs::canonical("/proc/self/exe");
  const fs::path before = fs::current_path();
  EXPECT_EQ(bqx::platform::OwnModulePath(), exe.string());
  fs::current_path("/");
  EXPECT_EQ(bqx::platform::OwnModulePath(), exe.string());
  // The working directory belongs to the whole process, so later tests would otherwise run in the
  // root.
  fs::current_path(before);
}

}  // namespace
