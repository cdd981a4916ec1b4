#ifndef BQX_CORE_DECIMAL_H
#define BQX_CORE_DECIMAL_H

#include <cstdint>
#include <string_view>

namespace bqx {

// The one decimal rule of the host record and the configuration: leading
// white space (blank, \t, \n, \v, \f, \r) is passed over, one optional '+' or
// '-' is taken, then digits up to the first byte that is not a digit. Text
// without digits gives 0. Values outside the 32-bit range wrap around.
int32_t ParseDecimal(std::string_view text);

}  // namespace bqx

#endif  // BQX_CORE_DECIMAL_H
