/*
 * Tells whether an algorithm ID is set up in the configuration beside a module, by running the
 * library's own loader into a temporary router and keeping only the IDs.
 */
#include "tools/configured.h"

#include "config/configuration.h"
#include "interface/router.h"
#include "tools/cli.h"
#include "tools/host.h"
#include "tools/in_process.h"

namespace tool {

CConfiguredIds::CConfiguredIds(const std::string& modulePath) : file(ConfigurationBesideModule(modulePath)) {}

bool CConfiguredIds::Has(int32_t algoId) {
  if (!walked) {
    // Set before loading, so a file that yields no IDs is not loaded again.
    walked = true;
    CDroppedTrace dropped;
    CRouter router;
    bqx::LoadConfigurationFile(file, router);
    for (size_t k = 0; k < router.Count(); ++k) ids.insert(router.At(k)->GetAlgoId());
  }
  return ids.count(algoId) != 0;
}

std::string CConfiguredIds::NotConfiguredText(int32_t algoId) const {
  return "algorithm ID " + std::to_string(algoId) + " is not configured in " + file + " (see '" + kToolName +
         " check-config')";
}

}  // namespace tool
