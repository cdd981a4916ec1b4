/*
 * Parses a host record into the object's one SHostRecord, formats a chosen candidate as the answer
 * and fills the decision record for reports. Each parse replaces the lists the other methods read,
 * so a variant or offset from an earlier parse must not be handed to them. A report runs the
 * ordinary virtual FindVariant with the recording pointer set, so no second evaluation exists.
 */
#include "core/algo.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "core/dumps.h"

namespace bqx {

CAlgo::CAlgo(int32_t id) : algoId(id) {}

CAlgo::~CAlgo() = default;

bool CAlgo::BuildEcuDatas(const char* data, int32_t len, SParseOutcome* outcome) {
  return Parse(data, len, outcome, true);
}

bool CAlgo::Parse(const char* data, int32_t len, SParseOutcome* outcome, bool keepCopy) {
  // Takes the outcome when the caller passed null, since the parser is given a reference.
  SParseOutcome ignored;
  if (!ParseHostRecord(data, len, parsed, outcome != nullptr ? *outcome : ignored, keepCopy)) return false;
  TraceParsedRecord(parsed);
  return true;
}

// outLen must not be null: a call with a null out still stores the length needed there, and
// returns false.
bool CAlgo::OutputEcuVariant(const SEcuVariant& variant, char* out, int32_t* outLen) const {
  TraceEcuVariant(parsed, variant);
  // "id|name", built where it goes: the ID's digits, then the name.
  char digits[16];
  // No int32_t needs more than 11 characters, so the conversion cannot run out of room; it adds no
  // terminator, hence the length from ptr.
  const size_t idLength = static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, variant.id).ptr - digits);
  const std::string_view name = View(variant.name);
  const size_t size = idLength + 1 + name.size();
  // An answer longer than any int32_t buffer can never fit; its length is
  // then reported as the largest size a host can declare.
  const int32_t length = size > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(size);
  bool result = false;
  // The sign is tested before the cast, which would turn a negative length into a huge one. An
  // exact fit passes without a closing zero: "7|AB" fills four bytes.
  if (out != nullptr && *outLen >= 0 && size <= static_cast<size_t>(*outLen)) {
    // The name lies in the host's record: when the answer buffer overlaps
    // it, the name is taken out before the buffer is cleared.
    const auto outStart = reinterpret_cast<uintptr_t>(out);
    const auto nameStart = reinterpret_cast<uintptr_t>(name.data());
    const bool overlaps = outStart < nameStart + name.size() && nameStart < outStart + static_cast<size_t>(*outLen);
    const std::string saved = overlaps ? std::string(name) : std::string();
    const std::string_view source = overlaps ? std::string_view(saved) : name;
    std::memset(out, 0, static_cast<size_t>(*outLen));
    std::memcpy(out, digits, idLength);
    out[idLength] = '|';
    std::memcpy(out + idLength + 1, source.data(), source.size());
    result = true;
  }
  *outLen = length;
  return result;
}

bool CAlgo::Explain(const char* data, int32_t len, char* out, int32_t* outLen, SDecision& decision) {
  decision = SDecision();
  // The pointer is cleared however FindVariant ends.
  struct SRecording {
    SDecision*& slot;
    ~SRecording() { slot = nullptr; }
  } scope{recording};
  recording = &decision;
  return FindVariant(data, len, out, outLen);
}

const CRule& CAlgo::Rule() const {
  static const CRule kNeverAnswers;
  return kNeverAnswers;
}

void CAlgo::RecordCandidates(SDecision& decision, const std::vector<std::string>* compared,
                             const std::vector<uint32_t>* order) const {
  const CEcuVariantList& variants = ecuVariants.variants;
  // Starts every candidate afresh, so a rule's own marks, such as bucket, must be set after this
  // call.
  decision.candidates.assign(variants.size(), SCandidateDecision());
  for (size_t place = 0; place < variants.size(); ++place) {
    SCandidateDecision& candidate = decision.candidates[place];
    // With order {2, 0, 1}, place 0 describes the list's candidate 2.
    const size_t i = order != nullptr ? (*order)[place] : place;
    candidate.listed = i;
    for (const SParam& expected : variants.Params(i)) {
      SParamMet met;
      const std::string name(View(expected.name));
      // When neither branch is taken, met keeps its default, kMissing.
      if (compared != nullptr && std::find(compared->begin(), compared->end(), name) == compared->end()) {
        met.met = EMet::kNotCompared;
      } else if (const SParam* delivered = FindIdentParam(parsed, name)) {
        met.met = parsed.Same(delivered->value, expected.value) ? EMet::kSame : EMet::kDifferent;
        met.delivered = delivered->value;
      }
      if (met.met == EMet::kSame) ++candidate.agreeing;
      candidate.params.push_back(met);
    }
  }
}

}  // namespace bqx
