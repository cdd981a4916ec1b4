/* A module that a host can load but that lacks one of the three exports. */
#include <stdint.h>

__attribute__((visibility("default"))) int32_t Create(void) __asm__("_Create");
__attribute__((visibility("default"))) void Destroy(void) __asm__("_Destroy");

int32_t Create(void) { return 1; }
void Destroy(void) {}
