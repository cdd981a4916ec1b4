#ifndef BQX_ANALYSIS_SESSION_H
#define BQX_ANALYSIS_SESSION_H

#include <cstdint>
#include <string>
#include <vector>

#include "core/algo.h"
#include "interface/router.h"

namespace bqx {
class IConfigurationObserver;
}  // namespace bqx

// One session of the library's own code in this process, for the commands
// that report on the library's decisions (explain, explain --all, lint,
// check-config, and identify's question whether an ID is configured). It
// holds a registry of its own, never the library's process-wide one, filled
// by the library's own loading and walk; while it lives the library's trace
// is dropped, or shown on standard error. When it goes, its algorithms are
// deleted and the trace goes where the library itself sends it again.
// Sessions may nest (the batch report holds one for each side): the first
// one says where the trace goes, and the last one to go gives it back.
namespace tool {

class CSession {
 public:
  explicit CSession(bool showTrace);
  ~CSession();
  CSession(const CSession&) = delete;
  CSession& operator=(const CSession&) = delete;

  // Reads the configuration file at path as the library reads it (observer,
  // if given, sees the walk). False, with error naming path and the system's
  // reason, when the file is missing, a folder, unreadable or larger than the
  // library reads (64 MB). A file that configures nothing is no error here:
  // Configured() says so.
  bool Load(const std::string& path, std::string& error, bqx::IConfigurationObserver* observer = nullptr);

  // The same for a configuration given as text (standard input); name is how
  // messages call it.
  void LoadText(std::string text, const std::string& name, bqx::IConfigurationObserver* observer);

  // The configuration as messages name it.
  const std::string& Configuration() const { return configuration; }
  bool Configured() const { return router.Count() > 0; }

  // "no algorithm configured: FILE holds no usable entry (see check-config)".
  std::string NothingConfiguredText() const;

  // The object a host reaches under algoId (the first configured), or null.
  bqx::CAlgo* Find(int32_t algoId) const { return router.FindAlgo(algoId); }
  // The record under algoId as a host's lookup runs it once past its input
  // line: trace gets what the library traces (and the session does not show
  // it), answer the answer when one is found. False when none is found or
  // algoId is not configured (trace then empty).
  bool RunTraced(int32_t algoId, const std::string& record, std::string& trace, std::string& answer);

  // Every configured ID once, in the configuration's order.
  std::vector<int32_t> Ids() const;
  // "algorithm ID N is not configured in FILE (see 'ecu-identify check-config')".
  std::string NotConfiguredText(int32_t algoId) const;

  // The class an ID creates ("CFiatAlgo"), empty for an unknown ID.
  static std::string ClassName(int32_t algoId);

 private:
  bqx::CRouter router;
  std::string configuration;
};

}  // namespace tool

#endif  // BQX_ANALYSIS_SESSION_H
