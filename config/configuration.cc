#include "config/configuration.h"

#include "interface/router.h"

int32_t LoadConfiguration(CRouter& router) { return router.Count() > 0 ? 1 : 0; }
