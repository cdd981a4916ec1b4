#include <gtest/gtest.h>

#include <cstdint>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "config/encoding.h"
#include "config/schema.h"
#include "support/utf16_text.h"

using bqx::ETextEncoding;

namespace {

// Units of `width` bytes (2 or 4) in the byte order asked for, then `tail`.
std::string Units(size_t width, bool bigEndian, const std::vector<uint32_t>& units, const std::string& tail = "") {
  std::string out;
  for (const uint32_t unit : units) {
    for (size_t k = 0; k < width; ++k) {
      const size_t shift = 8 * (bigEndian ? width - 1 - k : k);
      out += static_cast<char>((unit >> shift) & 0xFF);
    }
  }
  return out + tail;
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 0xF];
    out += ' ';
  }
  return out;
}

// The tree as text, so that two trees compare as strings.
std::string Saved(const pugi::xml_document& document) {
  struct SWriter : pugi::xml_writer {
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
    std::string text;
  } writer;
  document.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
  return writer.text;
}

// The tree the configuration's own reading builds, and the one the XML
// parser builds when it detects and converts the encoding itself.
std::string OursRead(std::string text) {
  bqx::DecodeConfigurationText(text);
  pugi::xml_document document;
  bqx::ParseConfiguration(text, document);
  return Saved(document);
}

std::string ParserRead(const std::string& text) {
  pugi::xml_document document;
  document.load_buffer(text.data(), text.size(), 0, pugi::encoding_auto);
  return Saved(document);
}

const std::string kDocument =
    "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<BRUNDELQUAXITE><SHORT_NAME>S</SHORT_NAME><ALGORITHMS>"
    "<ALGORITHM><ID>1</ID><SHORT_NAME>F</SHORT_NAME><ISOCODE_NAME>Is\xc3\xb6\xe7\xa0\x81\xf0\x9d\x84\x9e"
    "</ISOCODE_NAME></ALGORITHM></ALGORITHMS></BRUNDELQUAXITE>\r\n";

TEST(ConfigEncodingTest, MarkedTextBecomesItsUtf8FormAndOtherTextStaysAsItIs) {
  struct Case {
    const char* what;
    std::string text;
    ETextEncoding encoding;
    std::string read;  // the text as parsed
  };
  const std::string a = "<a>x</a>";
  const Case cases[] = {
      {"UTF-16LE", Utf16WithMark(kDocument, false), ETextEncoding::kUtf16Le, "\xef\xbb\xbf" + kDocument},
      {"UTF-16BE", Utf16WithMark(kDocument, true), ETextEncoding::kUtf16Be, "\xef\xbb\xbf" + kDocument},
      {"UTF-32LE", Units(4, false, {0xFEFF, '<', 0xE9, 0x4E2D, 0x1D11E, '>'}), ETextEncoding::kUtf32Le,
       "\xef\xbb\xbf<\xc3\xa9\xe4\xb8\xad\xf0\x9d\x84\x9e>"},
      {"UTF-32BE", Units(4, true, {0xFEFF, '<', 0x1D11E, '>'}), ETextEncoding::kUtf32Be,
       "\xef\xbb\xbf<\xf0\x9d\x84\x9e>"},
      // What no editor writes, as the parser reads it: never past the end.
      {"a lone lead surrogate", Units(2, false, {0xFEFF, 'A', 0xD800, 'B'}), ETextEncoding::kUtf16Le,
       "\xef\xbb\xbf"
       "AB"},
      {"a lone trail surrogate", Units(2, true, {0xFEFF, 'A', 0xDC00, 'B'}), ETextEncoding::kUtf16Be,
       "\xef\xbb\xbf"
       "AB"},
      {"a pair in the wrong order", Units(2, false, {0xFEFF, 0xDC00, 0xD800, 'B'}), ETextEncoding::kUtf16Le,
       "\xef\xbb\xbf"
       "B"},
      {"a lead surrogate as the last unit", Units(2, false, {0xFEFF, 'A', 0xDBFF}), ETextEncoding::kUtf16Le,
       "\xef\xbb\xbf"
       "A"},
      {"an odd byte after the last unit", Units(2, true, {0xFEFF, 'A'}, "\x3c"), ETextEncoding::kUtf16Be,
       "\xef\xbb\xbf"
       "A"},
      {"an odd byte after a lead surrogate", Units(2, false, {0xFEFF, 0xD83D}, "\xdc"), ETextEncoding::kUtf16Le,
       "\xef\xbb\xbf"},
      {"the mark alone", "\xff\xfe", ETextEncoding::kUtf16Le, "\xef\xbb\xbf"},
      {"UTF-32 units after whole ones", Units(4, false, {0xFEFF, 'A'}, "BC"), ETextEncoding::kUtf32Le,
       "\xef\xbb\xbf"
       "A"},
      // No UTF-16 or UTF-32 mark: read byte for byte, whatever else the
      // parser's own detection would make of it.
      {"Latin-1, declared", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>Is\xf6</a>", ETextEncoding::kBytes,
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>Is\xf6</a>"},
      {"UTF-8 with its mark", "\xef\xbb\xbf" + kDocument, ETextEncoding::kBytes, "\xef\xbb\xbf" + kDocument},
      {"UTF-16 without a mark", Units(2, false, {'<', 'a', '>'}), ETextEncoding::kBytes,
       Units(2, false, {'<', 'a', '>'})},
      {"a mark later in the file", a + "\xff\xfe", ETextEncoding::kBytes, a + "\xff\xfe"},
      {"one byte of a mark", "\xfe", ETextEncoding::kBytes, "\xfe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(bqx::MarkedEncoding(c.text), c.encoding);
    std::string text = c.text;
    EXPECT_EQ(bqx::DecodeConfigurationText(text), c.encoding);
    EXPECT_EQ(Hex(text), Hex(c.read));
  }
  EXPECT_STREQ(bqx::EncodingName(ETextEncoding::kUtf16Le), "UTF-16LE");
  EXPECT_STREQ(bqx::EncodingName(ETextEncoding::kUtf16Be), "UTF-16BE");
  EXPECT_STREQ(bqx::EncodingName(ETextEncoding::kBytes), "");
}

// A marked file gives the tree the XML parser itself builds when it detects
// and converts the encoding, whatever units it holds: well-formed or not,
// with surrogates alone, zero units and bytes left over. The buffers come
// from a fixed sequence, so every run tries the same ones.
TEST(ConfigEncodingTest, MarkedTextGivesTheParsersOwnTree) {
  std::vector<std::string> texts = {Utf16WithMark(kDocument, false), Utf16WithMark(kDocument, true)};
  const uint32_t palette[] = {'<', '>',  '/',    'A',    'B',    ' ',    '=',    '"',    '?', '!',      '-',
                              '&', 0xE9, 0x4E2D, 0xFFFF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0,   0x10FFFF, 0x110000};
  const size_t paletteSize = sizeof palette / sizeof palette[0];
  uint32_t state = 12345;
  const auto next = [&state]() {
    state = state * 1103515245u + 12345u;
    return state >> 8;
  };
  for (int i = 0; i < 400; ++i) {
    const size_t width = i % 4 < 2 ? 2 : 4;
    const bool bigEndian = i % 2 == 1;
    std::vector<uint32_t> units = {0xFEFF};
    const size_t length = next() % 40;
    for (size_t k = 0; k < length; ++k) units.push_back(palette[next() % (width == 2 ? paletteSize - 2 : paletteSize)]);
    texts.push_back(Units(width, bigEndian, units, std::string(next() % width, 'x')));
  }
  for (const std::string& text : texts) {
    SCOPED_TRACE(Hex(text));
    ASSERT_NE(bqx::MarkedEncoding(text), ETextEncoding::kBytes);
    EXPECT_EQ(OursRead(text), ParserRead(text));
  }
}

}  // namespace
