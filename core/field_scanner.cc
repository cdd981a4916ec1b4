/*
 * Drains one CFieldScanner into the caller's vector, whose earlier entries stay; text must outlive
 * the views.
 */
#include "core/field_scanner.h"

namespace bqx {

void ScanFields(const char* text, size_t len, std::vector<std::string_view>& fields) {
  CFieldScanner scanner(text, len);
  std::string_view field;
  while (scanner.Next(field)) fields.push_back(field);
}

}  // namespace bqx
