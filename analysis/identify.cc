#include "analysis/identify.h"

#include <string_view>

#include "core/rule.h"

namespace tool {

namespace {

std::string_view AnswerOrNone(const SAnswer& answer) { return answer.Found() ? std::string_view(answer.text) : "-"; }

// A text in double quotes, so that blanks at its ends show, escaped as the
// reports escape a value.
std::string Quoted(std::string_view text) { return bqx::Quote(std::string(text)); }

// Asks the module for case c and judges the answer into out.
void Judge(const CHost& host, CConfiguredIds& configured, const SBatchCase& c, int32_t bufferSize,
           std::vector<char>& buffer, SAnswer& answer, SIdentifiedCase& out) {
  host.Identify(c.algoId, c.record, bufferSize, buffer, answer);
  out.kind = answer.Found() ? "found" : "none";
  out.ran = true;
  if (answer.kind == SAnswer::kTooSmall) {
    out.kind = "too-small";
    out.ran = false;
    out.error = TooSmallText(answer, bufferSize);
  } else if (!answer.Found() && !configured.Has(c.algoId)) {
    out.kind = "not-configured";
    out.ran = false;
    out.error = configured.NotConfiguredText(c.algoId);
  } else if (c.hasExpected && AnswerOrNone(answer) != c.expected) {
    out.error = "expected " + Quoted(c.expected) + ", got " + Quoted(AnswerOrNone(answer));
  }
}

}  // namespace

std::string TooSmallText(const SAnswer& answer, int32_t bufferSize) {
  return "the answer needs " + std::to_string(answer.needed) + " bytes but the buffer holds " +
         std::to_string(bufferSize) + "; use --buffer-size " + std::to_string(answer.needed);
}

SIdentifyTotals IdentifyBatch(const CHost& host, CConfiguredIds& configured, CBatchReader& reader, int32_t bufferSize,
                              const std::function<void(const SIdentifiedCase&)>& onCase) {
  SIdentifyTotals totals;
  SBatchCase c;
  // Kept from case to case: a run of many cases allocates nothing per case.
  std::vector<char> buffer;
  SAnswer answer;
  SIdentifiedCase out;
  out.source = &c;
  out.answer = &answer;
  while (reader.Next(c)) {
    out.error = c.error;
    out.kind = "error";
    out.ran = false;
    answer.kind = SAnswer::kNone;
    answer.text.clear();
    if (out.error.empty()) Judge(host, configured, c, bufferSize, buffer, answer, out);
    onCase(out);
    if (!out.error.empty()) {
      ++totals.failed;
    } else if (c.hasExpected) {
      ++totals.passed;
    } else {
      ++totals.run;
    }
  }
  return totals;
}

}  // namespace tool
