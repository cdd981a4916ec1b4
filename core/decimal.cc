/*
 * Turns decimal text into a 32-bit integer in one forward pass; ParseDecimal hands over texts that
 * do not begin with a digit.
 */
#include "core/decimal.h"

namespace bqx {

int32_t ParseDecimalText(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Unsigned arithmetic wraps without undefined behaviour.
  uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10u + static_cast<uint32_t>(text[i] - '0');
  }
  // For "-5", 5 becomes 4294967291, which the cast reads as -5.
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

}  // namespace bqx
