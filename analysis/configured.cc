/*
 * Fills a set of IDs from one load of the file and answers every later question from that set.
 */
#include "analysis/configured.h"

#include "analysis/inputs.h"
#include "analysis/words.h"
#include "analysis/session.h"

namespace tool {

bool CConfiguredIds::Has(int32_t algoId) {
  if (!walked) {
    // Set before the load, so a file that fails to load is not tried again and every ID then
    // counts as not configured.
    walked = true;
    CSession session(false);
    std::string ignored;
    if (session.Load(file, ignored)) {
      for (const int32_t id : session.Ids()) ids.insert(id);
    }
  }
  return ids.count(algoId) != 0;
}

std::string CConfiguredIds::NotConfiguredText(int32_t algoId) const { return tool::NotConfiguredText(algoId, file); }

}  // namespace tool
