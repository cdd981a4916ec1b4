#ifndef BQX_CORE_DUMPS_H
#define BQX_CORE_DUMPS_H

#include "core/host_record.h"

// The trace's dumps of parsed data. Each writes nothing while the trace is
// off, and builds its lines in place in the trace channel's buffer.

namespace bqx {

// Both lists of a parsed record, as the parse leaves them.
void TraceParsedRecord(const SHostRecord& parsed);

// The chosen candidate, before its answer is written.
void TraceEcuVariant(const SHostRecord& parsed, const SEcuVariant& variant);

}  // namespace bqx

#endif  // BQX_CORE_DUMPS_H
