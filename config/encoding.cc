#include "config/encoding.h"

#include <cstdint>

namespace bqx {

namespace {

uint32_t Byte(const std::string& text, size_t at) { return static_cast<unsigned char>(text[at]); }

// One unit of `bytes` bytes at `at`, in the byte order asked for.
uint32_t Unit(const std::string& text, size_t at, size_t bytes, bool bigEndian) {
  uint32_t value = 0;
  for (size_t k = 0; k < bytes; ++k) {
    const uint32_t byte = Byte(text, at + (bigEndian ? k : bytes - 1 - k));
    value = (value << 8) | byte;
  }
  return value;
}

// The parser's UTF-8 form of a code point. From U+10000 on it writes four
// bytes whatever the value, so a UTF-32 unit beyond U+10FFFF gives four
// bytes too, its high bits cut off as the parser cuts them.
void AppendUtf8(std::string& out, uint32_t code) {
  const auto put = [&out](uint32_t byte) { out += static_cast<char>(static_cast<uint8_t>(byte)); };
  if (code < 0x80) {
    put(code);
  } else if (code < 0x800) {
    put(0xC0 | (code >> 6));
    put(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    put(0xE0 | (code >> 12));
    put(0x80 | ((code >> 6) & 0x3F));
    put(0x80 | (code & 0x3F));
  } else {
    put(0xF0 | (code >> 18));
    put(0x80 | ((code >> 12) & 0x3F));
    put(0x80 | ((code >> 6) & 0x3F));
    put(0x80 | (code & 0x3F));
  }
}

std::string FromUtf16(const std::string& text, bool bigEndian) {
  std::string out;
  out.reserve(text.size() / 2 * 3);
  const size_t units = text.size() / 2;  // an odd last byte is no unit
  for (size_t i = 0; i < units;) {
    const uint32_t lead = Unit(text, 2 * i, 2, bigEndian);
    if (lead < 0xD800 || lead >= 0xE000) {
      AppendUtf8(out, lead);
      i += 1;
      continue;
    }
    if (lead < 0xDC00 && i + 1 < units) {
      const uint32_t trail = Unit(text, 2 * (i + 1), 2, bigEndian);
      if (trail >= 0xDC00 && trail < 0xE000) {
        AppendUtf8(out, 0x10000 + ((lead - 0xD800) << 10) + (trail - 0xDC00));
        i += 2;
        continue;
      }
    }
    i += 1;  // a surrogate without its partner
  }
  return out;
}

std::string FromUtf32(const std::string& text, bool bigEndian) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at + 4 <= text.size(); at += 4) AppendUtf8(out, Unit(text, at, 4, bigEndian));
  return out;
}

}  // namespace

ETextEncoding MarkedEncoding(const std::string& text) {
  const auto starts = [&text](uint32_t a, uint32_t b) {
    return text.size() >= 2 && Byte(text, 0) == a && Byte(text, 1) == b;
  };
  const bool zeroPair = text.size() >= 4 && Byte(text, 2) == 0 && Byte(text, 3) == 0;
  if (text.size() >= 4 && starts(0, 0) && Byte(text, 2) == 0xFE && Byte(text, 3) == 0xFF) {
    return ETextEncoding::kUtf32Be;
  }
  if (starts(0xFF, 0xFE)) return zeroPair ? ETextEncoding::kUtf32Le : ETextEncoding::kUtf16Le;
  if (starts(0xFE, 0xFF)) return ETextEncoding::kUtf16Be;
  return ETextEncoding::kBytes;
}

const char* EncodingName(ETextEncoding encoding) {
  switch (encoding) {
    case ETextEncoding::kBytes:
      return "";
    case ETextEncoding::kUtf16Le:
      return "UTF-16LE";
    case ETextEncoding::kUtf16Be:
      return "UTF-16BE";
    case ETextEncoding::kUtf32Le:
      return "UTF-32LE";
    case ETextEncoding::kUtf32Be:
      return "UTF-32BE";
  }
  return "";
}

ETextEncoding DecodeConfigurationText(std::string& text) {
  const ETextEncoding encoding = MarkedEncoding(text);
  switch (encoding) {
    case ETextEncoding::kBytes:
      break;
    case ETextEncoding::kUtf16Le:
      text = FromUtf16(text, false);
      break;
    case ETextEncoding::kUtf16Be:
      text = FromUtf16(text, true);
      break;
    case ETextEncoding::kUtf32Le:
      text = FromUtf32(text, false);
      break;
    case ETextEncoding::kUtf32Be:
      text = FromUtf32(text, true);
      break;
  }
  return encoding;
}

}  // namespace bqx
