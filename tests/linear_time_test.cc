// A recognition must cost time in proportion to the record. Each algorithm
// runs on a generated record and on one 32 times larger; the time per byte
// may grow a little (caches), but a step that compares every item with every
// other one makes it grow about 32 times. The bound is generous and each
// measurement is the fastest of several runs, tried again before failing, so
// that a loaded machine does not fail the test.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "algorithms/cnh_algo.h"
#include "algorithms/fiat_algo.h"
#include "algorithms/mercedes_algo.h"
#include "algorithms/psa_algo.h"
#include "algorithms/renault_algo.h"
#include "support/record_generator.h"
#include "trace/debug.h"

using bqx::C_Debug;
using bqx::CAlgo;
using bqx::CCNHAlgo;
using bqx::CFiatAlgo;
using bqx::CMercedesAlgo;
using bqx::CPsaAlgo;
using bqx::CRenaultAlgo;
using bqx::SFiatParameters;
using bqx::SMercedesParameters;
using bqx::SRenaultParameters;

namespace {

std::unique_ptr<CAlgo> MakeAlgo(int32_t id) {
  switch (id) {
    case 1:
      return std::make_unique<CFiatAlgo>(id, SFiatParameters{"IsoCode"});
    case 10:
      return std::make_unique<CRenaultAlgo>(
          id, SRenaultParameters{"DiagVersion", "SoftVersion1", "SoftVersion2"});
    case 11:
      return std::make_unique<CPsaAlgo>(id);
    case 20:
      return std::make_unique<CMercedesAlgo>(id, SMercedesParameters{"DIAG", "MB_NUMBER"});
    default:
      return std::make_unique<CCNHAlgo>(id);
  }
}

void DropMessage(void*, const char*) {}

class LinearTimeTest : public ::testing::Test {
 protected:
  void SetUp() override { C_Debug::GetInstance().SetSink(&DropMessage, nullptr); }
  void TearDown() override { C_Debug::GetInstance().SetSink(nullptr, nullptr); }

  // Nanoseconds per record byte, the fastest of runs calls; the answer must
  // be the generated one every time.
  static double NanosPerByte(CAlgo& algo, const SGeneratedRecord& record, int runs) {
    double best = 1e300;
    for (int run = 0; run < runs; ++run) {
      char out[64];
      int32_t outLen = sizeof out;
      const auto start = std::chrono::steady_clock::now();
      const bool found = algo.FindVariant(record.text.data(), static_cast<int32_t>(record.text.size()),
                                          out, &outLen);
      const auto stop = std::chrono::steady_clock::now();
      const std::string answer = found ? std::string(out, static_cast<size_t>(outLen)) : "";
      EXPECT_EQ(answer, record.answer);
      best = std::min(best, std::chrono::duration<double, std::nano>(stop - start).count());
    }
    return best / static_cast<double>(record.text.size());
  }
};

TEST_F(LinearTimeTest, TimePerByteStaysFlatFromSmallToLargeRecords) {
  struct Case {
    int32_t algoId;
    bool manyIdentParams;  // about one identification parameter per 200 bytes
  };
  const Case cases[] = {{1, false}, {2, false}, {10, false}, {11, false}, {20, false},
                        {1, true},  {10, true}, {11, true}};
  const size_t smallBytes = 50 * 1000;
  const size_t largeBytes = 32 * smallBytes;
  const double kBound = 4.0;
  for (const Case& c : cases) {
    SCOPED_TRACE("algorithm " + std::to_string(c.algoId) +
                 (c.manyIdentParams ? ", many identification parameters" : ""));
    const SGeneratedRecord small =
        GenerateRecord(c.algoId, smallBytes, c.manyIdentParams ? smallBytes / 200 : 0);
    const SGeneratedRecord large =
        GenerateRecord(c.algoId, largeBytes, c.manyIdentParams ? largeBytes / 200 : 0);
    std::unique_ptr<CAlgo> algo = MakeAlgo(c.algoId);
    double growth = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
      const double smallCost = NanosPerByte(*algo, small, 9);
      const double largeCost = NanosPerByte(*algo, large, 3);
      growth = largeCost / smallCost;
      // Far beyond the bound is no accident of load: no retry then.
      if (growth <= kBound || growth > 3 * kBound) break;
    }
    EXPECT_LE(growth, kBound) << "time per byte grew " << growth << " times for 32 times the bytes";
  }
}

}  // namespace
