#ifndef BQX_ANALYSIS_CONFIGURED_H
#define BQX_ANALYSIS_CONFIGURED_H

#include <cstdint>
#include <set>
#include <string>

// Which algorithm IDs a configuration file sets up, as the library's own walk
// reads it in this process (a session): an ID the walk skipped or that no
// entry names is not configured, and a lookup for it is no answer to give as
// "no variant".
namespace tool {

class CConfiguredIds {
 public:
  explicit CConfiguredIds(const std::string& configurationFile) : file(configurationFile) {}

  // Whether an entry of the file sets up algoId. The file is walked once, on
  // the first question.
  bool Has(int32_t algoId);

  // The tool's words for an ID that is not configured.
  std::string NotConfiguredText(int32_t algoId) const;

 private:
  std::string file;
  bool walked = false;
  std::set<int32_t> ids;
};

}  // namespace tool

#endif  // BQX_ANALYSIS_CONFIGURED_H
