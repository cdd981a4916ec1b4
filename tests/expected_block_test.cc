#include "core/expected_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using bqx::SEcuVariant;
using bqx::SParam;

namespace {

struct SHeader {
  int32_t id;
  uint32_t name;
  uint32_t firstParam;
};

// Parameters from the front and headers from the back, in any mix and far
// beyond the room the block was sized for: whatever it takes in it gives
// back, in order, also after it has grown, and the headers turn into a list
// of entries in that order whose end entry closes the last range.
TEST(ExpectedBlockTest, KeepsParametersAndHeadersInOrderWhenItOutgrowsItsSize) {
  struct Case {
    const char* what;
    size_t fields;        // what the block is sized for
    size_t candidates;    // headers added
    uint32_t paramsEach;  // parameters before each header
  };
  const Case cases[] = {
      {"sized right", 3 * 10 + 2 * 10 * 4, 10, 4},
      {"sized for one field, parameters only", 1, 1, 300},
      {"sized for one field, headers only", 1, 200, 0},
      {"sized for a tenth", 100, 50, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bqx::CExpectedBlock block(c.fields);
    std::vector<SParam> params;
    std::vector<SHeader> headers;
    uint32_t next = 1;
    for (size_t k = 0; k < c.candidates; ++k) {
      for (uint32_t j = 0; j < c.paramsEach; ++j, next += 2) {
        block.AddParam(next, next + 1);
        params.push_back(SParam{next, next + 1});
      }
      const SHeader header{-static_cast<int32_t>(k), next++, static_cast<uint32_t>(block.ParamCount() - c.paramsEach)};
      block.AddHeader(header.id, header.name, header.firstParam);
      headers.push_back(header);
    }
    ASSERT_EQ(block.ParamCount(), params.size());
    ASSERT_EQ(block.HeaderCount(), headers.size());
    for (size_t i = 0; i < params.size(); ++i) {
      EXPECT_EQ(block.Params()[i].name, params[i].name);
      EXPECT_EQ(block.Params()[i].value, params[i].value);
    }
    for (size_t k = 0; k < headers.size(); ++k) {
      const SEcuVariant& got = block.Header(k);
      EXPECT_EQ(got.id, headers[k].id);
      EXPECT_EQ(got.name, headers[k].name);
      EXPECT_EQ(got.firstParam, headers[k].firstParam);
    }
    const SEcuVariant* const entries = block.Entries();
    for (size_t k = 0; k < headers.size(); ++k) {
      EXPECT_EQ(entries[k].id, headers[k].id);
      EXPECT_EQ(entries[k].name, headers[k].name);
      EXPECT_EQ(entries[k].firstParam, headers[k].firstParam);
    }
    EXPECT_EQ(entries[headers.size()].firstParam, params.size());
    // The entries lie in the block, after the parameters.
    EXPECT_GE(static_cast<const void*>(entries), static_cast<const void*>(block.Params() + params.size()));
  }
}

TEST(ExpectedBlockTest, DroppedParametersMakeRoomAndLeaveTheHeaders) {
  bqx::CExpectedBlock block(8);
  block.AddParam(1, 2);
  block.AddHeader(7, 3, 0);
  block.AddParam(4, 5);
  block.AddParam(6, 7);
  block.DropParamsFrom(1);  // the second candidate was cut short
  block.AddParam(8, 9);
  ASSERT_EQ(block.ParamCount(), 2u);
  EXPECT_EQ(block.Params()[1].name, 8u);
  const SEcuVariant& header = block.Header(0);
  EXPECT_EQ(header.id, 7);
  EXPECT_EQ(header.name, 3u);
  EXPECT_EQ(header.firstParam, 0u);
}

}  // namespace
