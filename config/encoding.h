#ifndef BQX_CONFIG_ENCODING_H
#define BQX_CONFIG_ENCODING_H

#include <string>

namespace bqx {

// How the bytes of a configuration are read, by the byte-order mark they
// begin with.
enum class ETextEncoding {
  kBytes,    // no UTF-16 or UTF-32 mark: the bytes as they are
  kUtf16Le,  // FF FE
  kUtf16Be,  // FE FF
  kUtf32Le,  // FF FE 00 00
  kUtf32Be,  // 00 00 FE FF
};

// The encoding whose byte-order mark begins text, told apart as the XML
// parser's own detection does (FF FE 00 00 is UTF-32LE, not UTF-16LE and a
// zero character). kBytes for any other text, a UTF-8 mark among them.
ETextEncoding MarkedEncoding(const std::string& text);

// "UTF-16LE", "UTF-16BE", "UTF-32LE" or "UTF-32BE"; empty for kBytes.
const char* EncodingName(ETextEncoding encoding);

// Replaces text that begins with a UTF-16 or UTF-32 mark by its UTF-8 form,
// as the XML parser converts it: the mark becomes the UTF-8 mark (which the
// parser passes over), a surrogate without its partner is dropped, and so are
// the bytes after the last whole unit. Any other text stays byte for byte as
// it is. Returns the encoding it was read in.
ETextEncoding DecodeConfigurationText(std::string& text);

}  // namespace bqx

#endif  // BQX_CONFIG_ENCODING_H
