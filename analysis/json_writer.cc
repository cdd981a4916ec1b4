/*
 * Builds JSON text by appending to one string, with everything outside printable ASCII escaped. In
 * the writer, keys, values and opening brackets all pass through Separate, which decides from the
 * innermost level and the afterKey flag what must come before them. Calls must nest properly,
 * since the writer does not check them.
 */
#include "analysis/json_writer.h"

#include <cstdio>

namespace tool {
namespace {

// The code point of the UTF-8 sequence at text[at], advancing at past it;
// false if no well-formed sequence starts there (a stray byte, an overlong
// form, a surrogate, beyond U+10FFFF).
bool NextCodePoint(const std::string& text, size_t& at, uint32_t& point) {
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  const size_t length = lead < 0x80             ? 1
                        : (lead & 0xE0) == 0xC0 ? 2
                        : (lead & 0xF0) == 0xE0 ? 3
                        : (lead & 0xF8) == 0xF0 ? 4
                                                : 0;
  if (length == 0 || text.size() - at < length) return false;
  // Keeps the payload bits of the lead byte: the mask is 0x1F for length 2, 0x0F for 3 and 0x07
  // for 4. The bytes C3 A9 give 3, then 3 << 6 | 0x29 = 0xE9.
  point = length == 1 ? lead : lead & (0x7Fu >> length);
  for (size_t k = 1; k < length; ++k) {
    const unsigned char c = static_cast<unsigned char>(text[at + k]);
    if ((c & 0xC0) != 0x80) return false;
    point = point << 6 | (c & 0x3Fu);
  }
  // Indexed by length: the smallest code point that needs that many bytes. C0 80 decodes to 0,
  // below 0x80, and is refused as overlong.
  static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (point < kLeast[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
  at += length;
  return true;
}

}  // namespace

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  // The unsigned type matters: a byte such as 0xE9 must reach the format as e9, not as a
  // sign-extended negative number.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string JsonPath(const std::string& path) {
  std::string out = "\"";
  for (size_t at = 0; at < path.size();) {
    uint32_t point = 0;
    // One malformed sequence discards what was built and redoes the whole path byte by byte, so a
    // result never mixes the two readings.
    if (!NextCodePoint(path, at, point)) return JsonString(path);
    char escaped[16];
    if (point == '"' || point == '\\') {
      out += '\\';
      out += static_cast<char>(point);
    } else if (point >= 0x20 && point < 0x7F) {
      out += static_cast<char>(point);
    } else if (point < 0x10000) {
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(point));
      out += escaped;
    } else {
      // For U+1F600 above is 0xF600; its upper ten bits give D83D and its lower ten DE00.
      const uint32_t above = point - 0x10000;
      std::snprintf(escaped, sizeof escaped, "\\u%04x\\u%04x", static_cast<unsigned>(0xD800 + (above >> 10)),
                    static_cast<unsigned>(0xDC00 + (above & 0x3FF)));
      out += escaped;
    }
  }
  return out + "\"";
}

void CJsonWriter::Separate() {
  // Key has already placed the separator for this member, so its value takes none.
  if (afterKey) {
    afterKey = false;
    return;
  }
  if (levels.empty()) return;
  SLevel& level = levels.back();
  if (level.layout == kLines) {
    out += level.empty ? "\n" : ",\n";
    out.append(2 * levels.size(), ' ');
  } else if (!level.empty) {
    out += ", ";
  }
  level.empty = false;
}

CJsonWriter& CJsonWriter::Open(char bracket, ELayout layout) {
  // Must run before the push, so that the comma and the indent are those of the parent.
  Separate();
  out += bracket;
  levels.push_back(SLevel{layout, true});
  return *this;
}

CJsonWriter& CJsonWriter::Close(char bracket) {
  // Needs an open container, as back() on an empty vector is undefined. An empty kLines container
  // closes on the same line, as "{}" or "[]".
  const SLevel level = levels.back();
  levels.pop_back();
  if (level.layout == kLines && !level.empty) {
    out += '\n';
    out.append(2 * levels.size(), ' ');
  }
  out += bracket;
  return *this;
}

CJsonWriter& CJsonWriter::Key(const char* name) {
  Separate();
  out += JsonString(name) + ": ";
  afterKey = true;
  return *this;
}

// text is appended unescaped, so callers pass finished JSON.
CJsonWriter& CJsonWriter::Value(const std::string& text) {
  Separate();
  out += text;
  return *this;
}

}  // namespace tool
