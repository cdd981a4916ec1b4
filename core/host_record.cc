#include "core/host_record.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "core/decimal.h"
#include "core/expected_block.h"
#include "core/field_scanner.h"

namespace {

// The reading of one list entry: the next two fields as a name and a value.
// offset records where a field lies (and the longest one read).
template <typename Offset>
inline bool NextPair(CFieldScanner& scanner, Offset& offset, SParam& param) {
  std::string_view name;
  std::string_view value;
  if (!scanner.Next(name) || !scanner.Next(value)) return false;
  param = SParam{offset(name), offset(value)};
  return true;
}

}  // namespace

void SHostRecord::Release() {
  std::vector<SEcuVariant>().swap(ecuVariants.variants);
  std::vector<SParam>().swap(identParams.params);
  expected.reset();
  std::string().swap(record);
  longestText = 0;
}

namespace bqx {

bool ParseHostRecord(const char* data, int32_t len, SHostRecord& parsed, SParseOutcome& result) {
  parsed.Release();
  result = SParseOutcome();

  // The private, zero-terminated copy that the scanner cuts in place, and
  // that the parsed lists point into. Fields are taken from the scanner as
  // they come, so no list of all of them is ever held; a list that runs out
  // early is undone as the comments below say.
  std::string& record = parsed.record;
  record.assign(data, static_cast<size_t>(len));
  CFieldScanner scanner(&record[0], record.size());
  const char* const base = record.data();
  // Where a field lies; the longest one read sizes the dump lines.
  size_t& longestText = parsed.longestText;
  auto offset = [&longestText, base](std::string_view text) {
    if (text.size() > longestText) longestText = text.size();
    return static_cast<uint32_t>(text.data() - base);
  };
  std::string_view field;
  if (!scanner.Next(field)) {
    result.stop = SParseOutcome::kNoField;
    return false;
  }
  const int32_t identCount = ParseDecimal(field);
  result.identCount = identCount;
  if (identCount < 0) {
    result.stop = SParseOutcome::kNegativeCount;
    return false;
  }

  // A count reserves no more than the rest of the record can still hold,
  // and never much at once: a false count costs little memory.
  std::vector<SParam>& ident = parsed.identParams.params;
  ident.reserve(std::min({static_cast<size_t>(identCount), scanner.MaxFieldsLeft() / 2, size_t{1024}}));
  SParam param;
  for (int32_t k = 0; k < identCount; ++k) {
    if (!NextPair(scanner, offset, param)) {
      // Fewer than 2N + 1 fields: nothing is kept.
      ident.clear();
      result.stop = SParseOutcome::kTooFewIdentFields;
      return false;
    }
    ident.push_back(param);
  }

  // Field 2N + 1 is the host's count of candidates; the groups that follow
  // are read until the fields run out, whatever it says. The record holds at
  // most one field more than it has "|" (a malformed one may yield more,
  // which the block allows for).
  std::string_view countField;
  // The field at which the next group starts.
  size_t groupField = 2 * static_cast<size_t>(identCount) + 2;
  if (!scanner.Next(countField)) {
    result.stop = SParseOutcome::kNoCandidateGroup;
    return false;
  }
  const size_t bars = static_cast<size_t>(std::count(record.begin(), record.end(), '|'));
  bqx::CExpectedBlock block(bars + 1);
  std::string_view id;
  for (; scanner.Next(id); ++groupField) {
    result.groupField = groupField;
    // A group cut short by the end of the fields is dropped (there is
    // nothing after it).
    if (!scanner.Next(field) || !scanner.Next(countField)) {
      result.stop = SParseOutcome::kGroupCutShort;
      break;
    }
    groupField += 2;
    const int32_t expectedCount = ParseDecimal(countField);
    const int32_t variantId = ParseDecimal(id);
    const uint32_t name = offset(field);
    const size_t first = block.ParamCount();
    bool complete = true;
    for (int32_t j = 0; j < expectedCount; ++j, groupField += 2) {
      if (!NextPair(scanner, offset, param)) {
        complete = false;
        break;
      }
      block.AddParam(param.name, param.value);
    }
    if (!complete) {
      block.DropParamsFrom(first);
      result.stop = SParseOutcome::kGroupCutShort;
      break;
    }
    block.AddHeader(variantId, name, static_cast<uint32_t>(block.ParamCount() - first));
  }

  // The candidates, now that their number is known, each with its range of
  // the flat list.
  const size_t candidates = block.HeaderCount();
  if (candidates == 0) {
    if (result.stop == SParseOutcome::kComplete) result.stop = SParseOutcome::kNoCandidateGroup;
    return false;
  }
  std::vector<SEcuVariant>& variants = parsed.ecuVariants.variants;
  variants.resize(candidates);
  const SParam* params = block.Params();
  for (size_t k = 0; k < candidates; ++k) {
    SEcuVariant& variant = variants[k];
    block.Header(k, variant.id, variant.name, variant.paramCount);
    variant.firstParam = params;
    params += variant.paramCount;
  }
  parsed.expected = block.Release();
  return true;
}

}  // namespace bqx
