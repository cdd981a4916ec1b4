#ifndef BQX_TESTS_SUPPORT_UTF16_TEXT_H
#define BQX_TESTS_SUPPORT_UTF16_TEXT_H

#include <cstdint>
#include <string>

// A configuration as an editor saves it in UTF-16: the byte-order mark, then
// each character of utf8 (well-formed UTF-8, which the tests write) as one
// unit or a surrogate pair, in the order asked for.
inline std::string Utf16WithMark(const std::string& utf8, bool bigEndian) {
  std::string out;
  const auto unit = [&out, bigEndian](uint32_t value) {
    const char high = static_cast<char>(value >> 8);
    const char low = static_cast<char>(value & 0xFF);
    out += bigEndian ? high : low;
    out += bigEndian ? low : high;
  };
  unit(0xFEFF);
  for (size_t i = 0; i < utf8.size();) {
    const auto byte = [&utf8](size_t at) { return static_cast<uint32_t>(static_cast<unsigned char>(utf8[at])); };
    const uint32_t lead = byte(i);
    uint32_t code = lead;
    size_t length = 1;
    if (lead >= 0xF0) {
      code = lead & 0x07;
      length = 4;
    } else if (lead >= 0xE0) {
      code = lead & 0x0F;
      length = 3;
    } else if (lead >= 0xC0) {
      code = lead & 0x1F;
      length = 2;
    }
    for (size_t k = 1; k < length; ++k) code = (code << 6) | (byte(i + k) & 0x3F);
    i += length;
    if (code < 0x10000) {
      unit(code);
    } else {
      unit(0xD800 + ((code - 0x10000) >> 10));
      unit(0xDC00 + ((code - 0x10000) & 0x3FF));
    }
  }
  return out;
}

#endif  // BQX_TESTS_SUPPORT_UTF16_TEXT_H
