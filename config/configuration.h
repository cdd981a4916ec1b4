#ifndef BQX_CONFIG_CONFIGURATION_H
#define BQX_CONFIG_CONFIGURATION_H

#include <cstdint>

class CRouter;

// Reads Brundelquaxite.xml from the folder of the library's own file and adds
// one algorithm object per usable entry to router. Returns 1 if router holds
// at least one object afterwards, else 0.
int32_t LoadConfiguration(CRouter& router);

#endif  // BQX_CONFIG_CONFIGURATION_H
