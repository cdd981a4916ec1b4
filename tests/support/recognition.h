#ifndef BQX_TESTS_SUPPORT_RECOGNITION_H
#define BQX_TESTS_SUPPORT_RECOGNITION_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/algo.h"
#include "interface/exports.h"
#include "interface/router.h"
#include "support/trace_recorder.h"
#include "analysis/record_text.h"

// A host record's parts as a test writes them, and the record: the tool's
// writer, so that tests and reports write one form.
using STextParam = tool::SPair;
using SCandidate = tool::SCandidate;

inline std::string HostRecord(const std::vector<STextParam>& ident, const std::vector<SCandidate>& candidates) {
  return tool::HostRecordText(ident, candidates);
}

// What one FindEcuVariant call left behind.
struct SOutcome {
  bool result = false;
  std::string out;  // the declared buffer, byte for byte
  int32_t outLen = 0;
  std::vector<std::string> trace;  // the messages after the three input messages
};

// The bytes a test puts into the buffer before the call.
constexpr char kUntouched = 'o';

// Runs recognitions through the exported entry point against objects added
// to the registry directly, with an untouched guard zone after the buffer.
class RecognitionTest : public ::testing::Test {
 protected:
  void SetUp() override { bqx::CRouter::GetInstance().Clear(); }
  void TearDown() override { bqx::CRouter::GetInstance().Clear(); }

  template <typename T>
  T* Add(std::unique_ptr<T> algo) {
    T* raw = algo.get();
    bqx::CRouter::GetInstance().Add(std::move(algo));
    return raw;
  }

  SOutcome Run(int32_t algoId, const std::string& record, int32_t outSize = 64) {
    constexpr size_t kGuard = 16;
    std::vector<char> buffer(static_cast<size_t>(outSize) + kGuard, kUntouched);
    SOutcome outcome;
    outcome.outLen = outSize;
    trace.Reset();
    outcome.result =
        FindEcuVariant(algoId, record.data(), static_cast<int32_t>(record.size()), buffer.data(), &outcome.outLen);
    outcome.out.assign(buffer.data(), static_cast<size_t>(outSize));
    EXPECT_EQ(std::string(buffer.data() + outSize, kGuard), std::string(kGuard, kUntouched))
        << "written beyond the declared buffer";
    const std::vector<std::string>& all = trace.Messages();
    EXPECT_GE(all.size(), 3u);
    if (all.size() >= 3) outcome.trace.assign(all.begin() + 3, all.end());
    return outcome;
  }

  // Checks a run against the expected answer ("id|name"), or against no
  // answer at all when answer is null.
  static void ExpectAnswer(const SOutcome& outcome, const char* answer, int32_t outSize = 64) {
    const std::vector<std::string>& t = outcome.trace;
    if (answer == nullptr) {
      EXPECT_FALSE(outcome.result);
      EXPECT_EQ(outcome.out, std::string(static_cast<size_t>(outSize), kUntouched));
      EXPECT_EQ(outcome.outLen, outSize);
      for (const std::string& m : t) EXPECT_NE(m, "Ecu Variant has been found \n");
      return;
    }
    const std::string expected(answer);
    EXPECT_TRUE(outcome.result);
    EXPECT_EQ(outcome.out.substr(0, expected.size()), expected);
    EXPECT_EQ(outcome.out.substr(expected.size()), std::string(static_cast<size_t>(outSize) - expected.size(), '\0'));
    EXPECT_EQ(outcome.outLen, static_cast<int32_t>(expected.size()));
    // The trace ends with the found line and the chosen candidate.
    const size_t cut = expected.find('|');
    const std::vector<std::string> tail = {
        "Ecu Variant has been found \n", "EcuVariant : \n",
        "Id " + expected.substr(0, cut) + " Name " + expected.substr(cut + 1) + " \n"};
    ASSERT_GE(t.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(t.end() - 3, t.end()), tail);
  }

  TraceRecorder trace;
};

#endif  // BQX_TESTS_SUPPORT_RECOGNITION_H
