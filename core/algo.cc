#include "core/algo.h"

#include <algorithm>

#include "core/dumps.h"

CAlgo::CAlgo(int32_t id) : algoId(id) {}

CAlgo::~CAlgo() = default;

bool CAlgo::TextIs(uint32_t offset, const std::string& text) const { return View(offset) == text; }

bool CAlgo::BuildEcuDatas(const char* data, int32_t len, SParseOutcome* outcome) {
  return Parse(data, len, outcome, true);
}

bool CAlgo::Parse(const char* data, int32_t len, SParseOutcome* outcome, bool keepCopy) {
  SParseOutcome ignored;
  if (!bqx::ParseHostRecord(data, len, parsed, outcome != nullptr ? *outcome : ignored, keepCopy)) return false;
  bqx::TraceParsedRecord(parsed);
  return true;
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

void CAlgo::RecordCandidates(SDecision& decision, const std::vector<std::string>* compared) const {
  const std::vector<SEcuVariant>& variants = ecuVariants.variants;
  decision.candidates.assign(variants.size(), SCandidateDecision());
  for (size_t i = 0; i < variants.size(); ++i) {
    SCandidateDecision& candidate = decision.candidates[i];
    for (const SParam& expected : variants[i].Params()) {
      SParamMet met;
      const std::string name(View(expected.name));
      if (compared != nullptr && std::find(compared->begin(), compared->end(), name) == compared->end()) {
        met.met = EMet::kNotCompared;
      } else if (const SParam* delivered = FindIdentParam(name)) {
        met.met = SameText(delivered->value, expected.value) ? EMet::kSame : EMet::kDifferent;
        met.delivered = delivered->value;
      }
      if (met.met == EMet::kSame) ++candidate.agreeing;
      candidate.params.push_back(met);
    }
  }
}
