#include "core/field_scanner.h"

namespace {

// Passes over "|" bytes from pos; returns the position of the first other byte.
size_t SkipSeparators(const char* text, size_t pos) {
  while (text[pos] == '|') ++pos;
  return pos;
}

// Reads one field starting at pos (a byte that is neither "|" nor zero),
// terminates it in place and returns its length. pos ends after the
// overwritten "|", or on the zero byte that ended the field.
size_t ReadField(char* text, size_t& pos, std::vector<std::string_view>& fields) {
  const size_t begin = pos;
  while (text[pos] != '|' && text[pos] != '\0') ++pos;
  const size_t length = pos - begin;
  fields.emplace_back(text + begin, length);
  if (text[pos] == '|') text[pos++] = '\0';
  return length;
}

}  // namespace

void ScanFields(char* text, size_t len, std::vector<std::string_view>& fields) {
  // text[len] is zero, so no loop below runs past the record.
  size_t start = 0;
  size_t consumed = 0;
  while (true) {
    size_t pos = SkipSeparators(text, start);
    if (text[pos] == '\0') return;
    const size_t first = ReadField(text, pos, fields);
    pos = SkipSeparators(text, pos);
    if (text[pos] == '\0') return;
    const size_t second = ReadField(text, pos, fields);
    consumed += first + second + 2;
    if (consumed >= len) return;
    start = consumed;
  }
}
