#include "core/rule.h"

#include "core/algo.h"

namespace bqx {

const char* CRule::Kind() const { return "none"; }
bool CRule::Answers() const { return false; }
std::string CRule::CandidateWords(const CAlgo&, const SDecision&, size_t) const { return std::string(); }
void CRule::Notes(const CAlgo&, const SDecision&, std::vector<std::string>&) const {}
void CRule::Judge(const SLintCase&, std::vector<SLintVerdict>&) const {}

std::string Escape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      const char digits[] = "0123456789abcdef";
      out += "\\x";
      out += digits[c >> 4];
      out += digits[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string Quote(const std::string& text) { return "\"" + Escape(text) + "\""; }

std::string IdList(const CAlgo& algo, const SDecision& decision, const std::vector<size_t>& places) {
  std::string ids;
  for (size_t place : places) ids += (ids.empty() ? "" : ", ") + std::to_string(algo.Decided(decision, place).id);
  return ids;
}

}  // namespace bqx
