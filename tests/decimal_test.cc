/*
 * Checks ParseDecimal against a table: leading white space and at most one sign are passed over,
 * digits count up to the first other character, no digits give 0, and the value wraps modulo 2^32.
 */
#include "core/decimal.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct DecimalCase {
  std::string text;
  int32_t expected;
};

TEST(DecimalTest, FollowsTheOneRule) {
  const DecimalCase cases[] = {
      {"0", 0},
      {"7", 7},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"-3", -3},
      {"+1", 1},
      {" 20", 20},
      {" \t\n\v\f\r3abc", 3},
      {"0x0A", 0},
      {"- 5", 0},
      {"+-5", 0},
      {"--5", 0},
      {"5 6", 5},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      // Wrap-around beyond the 32-bit range, computed without overflow.
      {"2147483648", INT32_MIN},
      {"4294967296", 0},
      {"4294967297", 1},
      {"-4294967295", 1},
      {"99999999999999999999", 1661992959},
  };
  for (const DecimalCase& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    EXPECT_EQ(bqx::ParseDecimal(c.text), c.expected);
  }
}

TEST(DecimalTest, StopsAtAnEmbeddedZeroByte) {
  // The length 3 keeps the zero byte and the 2 inside the string. The literal is split because
  // "\02" would be read as one octal escape.
  EXPECT_EQ(bqx::ParseDecimal(std::string("1\0"
                                          "2",
                                          3)),
            1);
}

}  // namespace
