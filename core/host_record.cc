#include "core/host_record.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <cstring>
#include <new>
#include <string_view>

#include "core/decimal.h"
#include "core/expected_block.h"
#include "core/field_scanner.h"

namespace bqx {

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

// A count of identification parameters up to this is reserved without
// looking further.
constexpr size_t kFewIdentParams = 1024;

// Ends every text of the lists with a zero byte in the private copy.
void TerminateTexts(SHostRecord& parsed) {
  char* copy = &parsed.copy[0];
  auto terminate = [&parsed, copy](uint32_t offset) { copy[FieldStop(parsed.text, parsed.len, offset)] = '\0'; };
  for (const SParam& p : parsed.identParams.params) {
    terminate(p.name);
    terminate(p.value);
  }
  const CEcuVariantList& variants = parsed.ecuVariants.variants;
  for (const SEcuVariant& variant : variants) {
    terminate(variant.name);
    for (const SParam& p : variants.Params(variant)) {
      terminate(p.name);
      terminate(p.value);
    }
  }
}

}  // namespace

void SHostRecord::Release() {
  Trim();
  ecuVariants.variants.clear();
  matchCountSlots = 0;
  identParams.params.clear();
  text = nullptr;
  len = 0;
}

size_t SHostRecord::StorageBytes() const {
  return identParams.params.capacity() * sizeof(SParam) + expectedBytes + copy.capacity() +
         matchCountRoom * sizeof(int32_t) +
         (scratch[0].capacity() + scratch[1].capacity() + tableScratch.capacity()) * sizeof(uint32_t) +
         wideScratch.capacity() * sizeof(uint64_t);
}

void SHostRecord::Trim() {
  if (StorageBytes() <= kKeptBytes) return;
  // The lists go. Of the pieces of storage, the largest that fit within the
  // bound together stay, empty, for the next record (whose lists need not
  // fault their pages in again); the others are released.
  ecuVariants.variants.clear();
  identParams.params.clear();
  matchCountSlots = 0;
  text = nullptr;
  len = 0;
  enum EPiece { kIdent, kExpected, kCounts, kCopy, kOrder, kCount, kWide, kTable };
  std::pair<size_t, EPiece> pieces[] = {
      {identParams.params.capacity() * sizeof(SParam), kIdent},
      {expectedBytes, kExpected},
      {matchCountRoom * sizeof(int32_t), kCounts},
      {copy.capacity(), kCopy},
      {scratch[0].capacity() * sizeof(uint32_t), kOrder},
      {scratch[1].capacity() * sizeof(uint32_t), kCount},
      {wideScratch.capacity() * sizeof(uint64_t), kWide},
      {tableScratch.capacity() * sizeof(uint32_t), kTable},
  };
  std::sort(std::begin(pieces), std::end(pieces), [](const auto& a, const auto& b) { return a.first > b.first; });
  size_t kept = 0;
  for (const auto& piece : pieces) {
    if (kept + piece.first <= kKeptBytes) {
      kept += piece.first;
      continue;
    }
    switch (piece.second) {
      case kIdent:
        std::vector<SParam>().swap(identParams.params);
        break;
      case kExpected:
        expected.reset();
        expectedBytes = 0;
        break;
      case kCounts:
        matchCounts.reset();
        matchCountRoom = 0;
        break;
      case kCopy:
        std::string().swap(copy);
        break;
      case kOrder:
        std::vector<uint32_t>().swap(scratch[0]);
        break;
      case kCount:
        std::vector<uint32_t>().swap(scratch[1]);
        break;
      case kWide:
        std::vector<uint64_t>().swap(wideScratch);
        break;
      case kTable:
        std::vector<uint32_t>().swap(tableScratch);
        break;
    }
  }
}

bool ParseHostRecord(const char* data, int32_t len, SHostRecord& parsed, SParseOutcome& result, bool keepCopy) {
  parsed.Release();
  result = SParseOutcome();

  // The lists point into the host's record itself, or into the private copy.
  // Fields are taken from the scanner as they come, so no list of all of
  // them is ever held; a list that runs out early is undone as the comments
  // below say.
  const size_t length = static_cast<size_t>(len);
  if (keepCopy) {
    parsed.copy.assign(data, length);
    data = parsed.copy.data();
  } else if (!parsed.copy.empty()) {
    std::string().swap(parsed.copy);
  }
  parsed.text = data;
  parsed.len = length;
  CFieldScanner scanner(data, length);
  const char* const base = data;
  // Where a field begins.
  auto offset = [base](std::string_view text) { return static_cast<uint32_t>(text.data() - base); };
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
  // and a large one no more than its "|" allow: a false count costs little
  // memory, a true one is reserved at once.
  std::vector<SParam>& ident = parsed.identParams.params;
  size_t room = std::min(static_cast<size_t>(identCount), scanner.MaxFieldsLeft() / 2);
  if (room > kFewIdentParams) room = std::min(room, CountBars(data, length) / 2 + 1);
  ident.reserve(room);
  for (int32_t k = 0; k < identCount; ++k) {
    std::string_view name;
    std::string_view value;
    if (!scanner.Next(name) || !scanner.Next(value)) {
      // Fewer than 2N + 1 fields: nothing is kept.
      ident.clear();
      result.stop = SParseOutcome::kTooFewIdentFields;
      return false;
    }
    // Written in the list itself, word by word: a copy of a pair built
    // word by word elsewhere would wait for both words to land.
    SParam& entry = ident.emplace_back();
    entry.name = offset(name);
    entry.value = offset(value);
  }
  SParam param;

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
  // The block is sized for the fields that the rest of the record holds:
  // one more than its "|" (a malformed record may yield more, which makes
  // the block grow). A large rest whose first piece holds few "|" (long
  // fields) is not counted: an estimate from that piece sizes the block,
  // which counts what is left only if it runs out of room.
  const char* const restStart = countField.data() + countField.size();
  const size_t rest = length - static_cast<size_t>(restStart - base);
  constexpr size_t kProbe = 16 * 1024;
  size_t fields = 0;
  bool estimate = false;
  if (rest >= 4 * kProbe) {
    const size_t probed = CountBars(restStart, kProbe);
    estimate = probed < kProbe / 256;
    fields =
        estimate ? (probed + 2) * 2 * (rest / kProbe + 1) : probed + CountBars(restStart + kProbe, rest - kProbe) + 2;
  } else {
    fields = CountBars(restStart, rest) + 2;
  }
  const size_t keptBytes = parsed.expectedBytes;
  parsed.expectedBytes = 0;
  CExpectedBlock block(fields, std::move(parsed.expected), keptBytes);
  if (estimate) block.Estimated(data, length);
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
    block.AddHeader(variantId, name, static_cast<uint32_t>(first));
  }

  // The candidates, now that their number is known: the headers become the
  // list where they lie, each with its range of the flat list.
  const size_t candidates = block.HeaderCount();
  if (candidates == 0) {
    parsed.expected = block.Release(parsed.expectedBytes);
    if (result.stop == SParseOutcome::kComplete) result.stop = SParseOutcome::kNoCandidateGroup;
    return false;
  }
  SEcuVariant* const entries = block.Entries();
  const SParam* const params = block.Params();
  parsed.expected = block.Release(parsed.expectedBytes);
  parsed.ecuVariants.variants.Assign(entries, candidates, params);
  if (keepCopy) TerminateTexts(parsed);
  return true;
}

const SParam* FindIdentParam(const SHostRecord& record, const std::string& name) {
  for (const SParam& param : record.identParams.params) {
    // A name holding a "|" or a zero byte is no text of any record: the
    // bytes compared may then run past the text's end, which is asked only
    // when they agree.
    if (record.TextIs(param.name, name)) return HoldsStop(name) ? nullptr : &param;
  }
  return nullptr;
}

}  // namespace bqx
