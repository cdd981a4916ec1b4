/*
 * Puts each runnable case of a batch to two hosts and reports the answers that differ. One case
 * and one change object serve the whole loop, so a callback that keeps either must copy it.
 */
#include "analysis/diff.h"

#include <string>

namespace tool {

namespace {

// The answer to a case, in a buffer that any answer to the record fits.
SAnswer Ask(const CHost& host, int32_t algoId, const std::string& record) {
  return host.Identify(algoId, record, static_cast<int32_t>(record.size() + 16));
}

}  // namespace

SDiffTotals DiffBatch(const CSide& a, const CSide& b, CBatchReader& reader,
                      const std::function<void(const SDiffChange&)>& onChange,
                      const std::function<void(const SBatchCase&)>& onUnrun, const std::function<void()>& onLine) {
  SDiffTotals totals;
  SBatchCase c;
  SDiffChange change;
  while (reader.Next(c)) {
    onLine();
    // A line with an error is not put to either side and does not count in cases.
    if (!c.error.empty()) {
      totals.unrun.push_back(c.line);
      onUnrun(c);
      continue;
    }
    ++totals.cases;
    change.a = Ask(a.Host(), c.algoId, c.record);
    change.b = Ask(b.Host(), c.algoId, c.record);
    if (change.a.Found() == change.b.Found() && change.a.text == change.b.text) continue;
    change.line = c.line;
    // When both sides found an answer, the texts differ here, since equal answers have already
    // left the round.
    change.kind = !change.a.Found() ? kNoneToFound : change.b.Found() ? kFoundToOther : kFoundToNone;
    ++totals.kinds[change.kind];
    onChange(change);
  }
  return totals;
}

}  // namespace tool
