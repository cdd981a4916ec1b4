#ifndef BQX_ANALYSIS_IDENTIFY_H
#define BQX_ANALYSIS_IDENTIFY_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analysis/batch_reader.h"
#include "analysis/configured.h"
#include "analysis/host.h"

// Identification as a host asks for it, of one record or of a batch, through
// the loaded module; what is not configured is told apart from no variant by
// the configured IDs.
namespace tool {

// "the answer needs N bytes but the buffer holds M; use --buffer-size N".
std::string TooSmallText(const SAnswer& answer, int32_t bufferSize);

// One case of an identification batch, as run.
struct SIdentifiedCase {
  const SBatchCase* source = nullptr;
  const SAnswer* answer = nullptr;  // kind kNone with no text for a line that was not asked
  const char* kind = "error";       // "found", "none", "too-small", "not-configured" or "error" (a line not run)
  bool ran = false;                 // the module gave an answer to write (found or none)
  std::string error;                // not empty: the case fails, and why
};

// The counts of a batch.
struct SIdentifyTotals {
  uint64_t passed = 0;
  uint64_t failed = 0;
  uint64_t run = 0;  // without an expected answer
};

// Runs every case of reader through host with an answer buffer of
// bufferSize bytes, handing each case to onCase in batch order; a case whose
// expected answer differs, a line that cannot be run, an ID that is not
// configured and an answer longer than the buffer fail. The case and its
// answer are valid during the call only. Nothing per case is allocated once
// the first cases have run.
SIdentifyTotals IdentifyBatch(const CHost& host, CConfiguredIds& configured, CBatchReader& reader, int32_t bufferSize,
                              const std::function<void(const SIdentifiedCase&)>& onCase);

}  // namespace tool

#endif  // BQX_ANALYSIS_IDENTIFY_H
