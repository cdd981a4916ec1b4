#ifndef BQX_TOOLS_TESTS_FIELD_CAPTURE_H
#define BQX_TOOLS_TESTS_FIELD_CAPTURE_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/loaded_module.h"

// A capture as the field makes one: the built module, loaded by path as a
// host loads it with BQX_TRACE naming trace, asked about each (ID, record) in
// turn, with a Create and a Destroy around each lookup (createEach) or around
// all of them. Returns the trace file's text.
inline std::string CaptureOfModule(const std::filesystem::path& trace,
                                   const std::vector<std::pair<int32_t, std::string>>& asks, bool createEach) {
  setenv("BQX_TRACE", trace.c_str(), 1);
  {
    LoadedModule module(BQX_MODULE_PATH);
    EXPECT_TRUE(module.Ok()) << module.error;
    if (module.Ok()) {
      if (!createEach) {
        EXPECT_EQ(module.create(), 1);
      }
      for (const auto& ask : asks) {
        if (createEach) {
          EXPECT_EQ(module.create(), 1);
        }
        char answer[256];
        int32_t size = sizeof answer;
        module.findEcuVariant(ask.first, ask.second.data(), static_cast<int32_t>(ask.second.size()), answer, &size);
        if (createEach) module.destroy();
      }
      if (!createEach) module.destroy();
    }
  }
  unsetenv("BQX_TRACE");
  std::ifstream file(trace, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

#endif  // BQX_TOOLS_TESTS_FIELD_CAPTURE_H
