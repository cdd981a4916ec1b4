#ifndef BQX_CORE_FIELD_SCANNER_H
#define BQX_CORE_FIELD_SCANNER_H

#include <cstddef>
#include <string_view>
#include <vector>

// Cuts the host record into its "|"-separated fields. text holds the record's
// len bytes followed by one zero byte; the "|" that ends each field is
// overwritten with a zero in place, and the fields appended to fields point
// into text. Fields are read two at a time; after each pair the scan restarts
// at the offset that the two fields' lengths give, so a well-formed record
// yields exactly its fields, and any other text what these steps yield.
void ScanFields(char* text, size_t len, std::vector<std::string_view>& fields);

#endif  // BQX_CORE_FIELD_SCANNER_H
