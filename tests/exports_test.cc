#include "interface/exports.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "interface/router.h"
#include "support/test_algo.h"
#include "support/trace_recorder.h"

using bqx::CRouter;

namespace {

class ExportsTest : public ::testing::Test {
 protected:
  void SetUp() override { CRouter::GetInstance().Clear(); }
  void TearDown() override { CRouter::GetInstance().Clear(); }

  // Ownership moves to the router; the returned pointer is borrowed, for reading the call count,
  // and must not be used once the registry has been emptied.
  CTestAlgo* Register(int32_t id, bool answer) {
    auto algo = std::make_unique<CTestAlgo>(id, nullptr, answer);
    CTestAlgo* raw = algo.get();
    CRouter::GetInstance().Add(std::move(algo));
    return raw;
  }

  TraceRecorder trace;
};

std::vector<std::string> InputTrace(const std::string& shown) { return {"FindEcuVariant input:", shown, "\n"}; }

TEST_F(ExportsTest, UnusableArgumentsGiveFalseAfterTheInputTraceAlone) {
  CTestAlgo* algo = Register(10, true);
  const std::string record = "0|1|5|X|0";
  const int32_t len = static_cast<int32_t>(record.size());
  struct Case {
    const char* what;
    int32_t algoId;
    const char* data;
    int32_t len;
    bool withOut;
    bool withOutLen;
    int32_t outLen;
    std::string shown;
  };
  const Case cases[] = {
      {"unknown ID", 3, record.c_str(), len, true, true, 16, record},
      {"null data", 10, nullptr, len, true, true, 16, ""},
      {"zero len", 10, record.c_str(), 0, true, true, 16, ""},
      {"negative len", 10, record.c_str(), -1, true, true, 16, ""},
      {"null out", 10, record.c_str(), len, false, true, 16, record},
      {"null outLen", 10, record.c_str(), len, true, false, 16, record},
      {"zero outLen", 10, record.c_str(), len, true, true, 0, record},
      {"negative outLen", 10, record.c_str(), len, true, true, INT32_MIN, record},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    trace.Reset();
    char out[16];
    std::memset(out, 'o', sizeof out);
    int32_t outLen = c.outLen;
    EXPECT_FALSE(FindEcuVariant(c.algoId, c.data, c.len, c.withOut ? out : nullptr, c.withOutLen ? &outLen : nullptr));
    EXPECT_EQ(trace.Messages(), InputTrace(c.shown));
    EXPECT_EQ(std::string(out, sizeof out), std::string(16, 'o'));
    EXPECT_EQ(outLen, c.outLen);
  }
  EXPECT_EQ(algo->calls, 0);
}

TEST_F(ExportsTest, InputTraceShowsAtMostLenBytesUpToTheFirstZero) {
  Register(10, false);
  char out[8];
  int32_t outLen = sizeof out;
  // The %s must come out literally, so the record's text may not be used as a format.
  const std::vector<char> exact = {'1', '|', '%', 's'};  // no zero byte after it
  FindEcuVariant(10, exact.data(), static_cast<int32_t>(exact.size()), out, &outLen);
  EXPECT_EQ(trace.Messages()[1], "1|%s");
  trace.Reset();
  // The explicit 5 keeps the bytes after the zero, which the literal alone would lose.
  const std::string withZero("ab\0cd", 5);
  FindEcuVariant(10, withZero.data(), 5, out, &outLen);
  EXPECT_EQ(trace.Messages()[1], "ab");
  trace.Reset();
  FindEcuVariant(10, "abcdef", 3, out, &outLen);
  EXPECT_EQ(trace.Messages()[1], "abc");
}

TEST_F(ExportsTest, ReturnsTheAlgorithmsResultUnchanged) {
  CTestAlgo* yes = Register(1, true);
  CTestAlgo* no = Register(2, false);
  // Shares ID 1 with an earlier registration but answers false, so the true result below shows
  // that the first one registered wins.
  CTestAlgo* shadowed = Register(1, false);
  char out[8];
  int32_t outLen = sizeof out;
  const std::string record = "0|1|5|X|0";
  const int32_t len = static_cast<int32_t>(record.size());
  EXPECT_TRUE(FindEcuVariant(1, record.data(), len, out, &outLen));
  EXPECT_FALSE(FindEcuVariant(2, record.data(), len, out, &outLen));
  EXPECT_EQ(yes->calls, 1);
  EXPECT_EQ(no->calls, 1);
  EXPECT_EQ(shadowed->calls, 0);
}

TEST_F(ExportsTest, DestroyEmptiesTheRegistryAndIsHarmlessTwice) {
  // Here the registry is still empty, so this covers Destroy without any prior registration.
  Destroy();
  Register(1, true);
  Destroy();
  Destroy();
  EXPECT_EQ(CRouter::GetInstance().Count(), 0u);
  char out[8];
  int32_t outLen = sizeof out;
  EXPECT_FALSE(FindEcuVariant(1, "0|1|5|X|0", 9, out, &outLen));
  EXPECT_EQ(trace.Messages(), InputTrace("0|1|5|X|0"));
}

}  // namespace
