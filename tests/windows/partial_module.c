/* A DLL that a host can load but that lacks _FindEcuVariant; partial_module.def
 * exports the other two under their names. */
#include <stdint.h>

int32_t PartialCreate(void) { return 1; }
void PartialDestroy(void) {}
