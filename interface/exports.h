#ifndef BQX_INTERFACE_EXPORTS_H
#define BQX_INTERFACE_EXPORTS_H

#include <cstdint>

// The three exported functions, under their C++ names. Each is linked under
// its export-table name (a leading underscore) by an assembler label, so the
// module's export table lists exactly _Create, _Destroy and _FindEcuVariant.
// BQX_API is set by the build: default visibility where the toolchain hides
// everything else, nothing where a module-definition file names the exports.
#ifndef BQX_API
#define BQX_API
#endif
#define BQX_STRINGIFY_(x) #x
#define BQX_STRINGIFY(x) BQX_STRINGIFY_(x)
#define BQX_EXPORT_NAME(name) __asm__(BQX_STRINGIFY(__USER_LABEL_PREFIX__) "_" #name)

extern "C" {
BQX_API int32_t Create(void) BQX_EXPORT_NAME(Create);
BQX_API void Destroy(void) BQX_EXPORT_NAME(Destroy);
BQX_API bool FindEcuVariant(int32_t algoId, const char* data, int32_t len, char* out, int32_t* outLen)
    BQX_EXPORT_NAME(FindEcuVariant);
}

#endif  // BQX_INTERFACE_EXPORTS_H
