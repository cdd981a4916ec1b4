#ifndef BQX_ANALYSIS_DIFF_H
#define BQX_ANALYSIS_DIFF_H

#include <cstdint>
#include <functional>
#include <vector>

#include "analysis/batch_reader.h"
#include "analysis/host.h"
#include "analysis/side.h"

// diff: one batch through two sides, as a host asks each side's module, and
// every case whose answer differs. The batch is streamed; only counts and
// the lines that could not be run are kept.
namespace tool {

// The kinds of change, in the order the summary lists them.
enum EChange { kFoundToOther, kFoundToNone, kNoneToFound, kChangeKinds };

// One case whose answer differs; a is side A's answer, b side B's.
struct SDiffChange {
  uint64_t line = 0;
  EChange kind = kFoundToOther;
  SAnswer a;
  SAnswer b;
};

struct SDiffTotals {
  uint64_t cases = 0;  // cases run
  uint64_t kinds[kChangeKinds] = {};
  std::vector<uint64_t> unrun;  // the lines that hold something but cannot be run

  uint64_t Changed() const { return kinds[kFoundToOther] + kinds[kFoundToNone] + kinds[kNoneToFound]; }
};

// Runs every case of reader through both sides, handing each change to
// onChange and each line that cannot be run to onUnrun, in batch order;
// onLine is called before each case or line is looked at (for a progress
// line). An expected answer is not looked at.
SDiffTotals DiffBatch(const CSide& a, const CSide& b, CBatchReader& reader,
                      const std::function<void(const SDiffChange&)>& onChange,
                      const std::function<void(const SBatchCase&)>& onUnrun, const std::function<void()>& onLine);

}  // namespace tool

#endif  // BQX_ANALYSIS_DIFF_H
