#ifndef BQX_CORE_DECIMAL_H
#define BQX_CORE_DECIMAL_H

#include <cstdint>
#include <string_view>

namespace bqx {

// The one decimal rule of the host record and the configuration: leading
// white space (blank, \t, \n, \v, \f, \r) is passed over, one optional '+' or
// '-' is taken, then digits up to the first byte that is not a digit. Text
// without digits gives 0. Values outside the 32-bit range wrap around.
int32_t ParseDecimalText(std::string_view text);

// The same rule, with the host record's usual field, digits alone, read in
// line: a text that begins with a digit has no white space or sign to pass.
inline int32_t ParseDecimal(std::string_view text) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return ParseDecimalText(text);
  // Unsigned arithmetic wraps without undefined behaviour.
  uint32_t value = 0;
  for (size_t i = 0; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10u + static_cast<uint32_t>(text[i] - '0');
  }
  return static_cast<int32_t>(value);
}

}  // namespace bqx

#endif  // BQX_CORE_DECIMAL_H
