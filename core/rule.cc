/*
 * Supplies the defaults of a rule that never answers, and the text helpers the reports share.
 * Escape and EscapeBytes both run Escaped and differ only in whether backslashes and double quotes
 * are escaped; Quote builds on Escape. Escaped walks the text byte by byte and asks Utf8Length
 * whether a byte of 128 or more starts a sequence that may pass unchanged.
 */
#include "core/rule.h"

#include "core/algo.h"

namespace bqx {

const char* CRule::Kind() const { return "none"; }
bool CRule::Answers() const { return false; }
const char* CRule::ByPosition() const { return nullptr; }
std::string CRule::CandidateWords(const CAlgo&, const SDecision&, size_t) const { return std::string(); }
void CRule::Notes(const CAlgo&, const SDecision&, std::vector<std::string>&) const {}
// Leaves the verdicts as they came; a default SLintVerdict is already kUnreachable.
void CRule::Judge(const SLintCase&, std::vector<SLintVerdict>&) const {}

namespace {

// The length of the well-formed UTF-8 sequence at text[at] (a byte of 128
// or more) of a character that is no control code, 0 when none starts
// there: no overlong form, no surrogate, nothing beyond U+10FFFF.
size_t Utf8Length(const std::string& text, size_t at) {
  // Past the end this gives 0, below every continuation range, so a sequence cut short by the end
  // of the text fails the loop below.
  const auto byte = [&text](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  const unsigned lead = byte(at);
  size_t length = 0;
  // These bounds apply to the second byte alone; later bytes take 0x80 to 0xBF. ED A0 80, the
  // surrogate U+D800, is refused because A0 exceeds the 9F set for ED.
  unsigned low = 0x80;
  unsigned high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    if (lead == 0xC2) low = 0xA0;  // U+0080 to U+009F are control codes: escaped as bytes
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (size_t k = 1; k < length; ++k) {
    const unsigned next = byte(at + k);
    if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return 0;
  }
  return length;
}

std::string Escaped(const std::string& text, bool values) {
  const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (values && (c == '\\' || c == '"')) {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += digits[c >> 4];
      out += digits[c & 0xF];
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (const size_t length = Utf8Length(text, i)) {
      out.append(text, i, length);
      // The loop's own ++i takes the last step: after three bytes, i moves by 2 here.
      i += length - 1;
    } else {
      // Only this byte is escaped and the next is examined afresh: E2 41 becomes \xe2A.
      out += "\\x";
      out += digits[c >> 4];
      out += digits[c & 0xF];
    }
  }
  return out;
}

}  // namespace

std::string Escape(const std::string& text) { return Escaped(text, true); }
std::string EscapeBytes(const std::string& text) { return Escaped(text, false); }

std::string Quote(const std::string& text) { return "\"" + Escape(text) + "\""; }

std::string IdList(const CAlgo& algo, const SDecision& decision, const std::vector<size_t>& places) {
  std::string ids;
  for (size_t place : places) ids += (ids.empty() ? "" : ", ") + std::to_string(algo.Decided(decision, place).id);
  return ids;
}

}  // namespace bqx
