#include "core/expected_block.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using bqx::SParam;

namespace {

struct SHeader {
  int32_t id;
  uint32_t name;
  uint32_t count;
};

// Parameters from the front and headers from the back, in any mix and far
// beyond the room the block was sized for: whatever it takes in it gives
// back, in order, also after it has grown.
TEST(ExpectedBlockTest, KeepsParametersAndHeadersInOrderWhenItOutgrowsItsSize) {
  struct Case {
    const char* what;
    size_t fields;         // what the block is sized for
    size_t candidates;     // headers added
    uint32_t paramsEach;   // parameters before each header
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
      const SHeader header{-static_cast<int32_t>(k), next++, c.paramsEach};
      block.AddHeader(header.id, header.name, header.count);
      headers.push_back(header);
    }
    ASSERT_EQ(block.ParamCount(), params.size());
    ASSERT_EQ(block.HeaderCount(), headers.size());
    for (size_t i = 0; i < params.size(); ++i) {
      EXPECT_EQ(block.Params()[i].name, params[i].name);
      EXPECT_EQ(block.Params()[i].value, params[i].value);
    }
    for (size_t k = 0; k < headers.size(); ++k) {
      SHeader got{};
      block.Header(k, got.id, got.name, got.count);
      EXPECT_EQ(got.id, headers[k].id);
      EXPECT_EQ(got.name, headers[k].name);
      EXPECT_EQ(got.count, headers[k].count);
    }
  }
}

TEST(ExpectedBlockTest, DroppedParametersMakeRoomAndLeaveTheHeaders) {
  bqx::CExpectedBlock block(8);
  block.AddParam(1, 2);
  block.AddHeader(7, 3, 1);
  block.AddParam(4, 5);
  block.AddParam(6, 7);
  block.DropParamsFrom(1);  // the second candidate was cut short
  block.AddParam(8, 9);
  ASSERT_EQ(block.ParamCount(), 2u);
  EXPECT_EQ(block.Params()[1].name, 8u);
  int32_t id = 0;
  uint32_t name = 0;
  uint32_t count = 0;
  block.Header(0, id, name, count);
  EXPECT_EQ(id, 7);
  EXPECT_EQ(name, 3u);
  EXPECT_EQ(count, 1u);
}

}  // namespace
