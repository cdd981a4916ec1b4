/* Brundelquaxite: ECU variant recognition, the interface a host program loads.
 *
 * Conventions for the whole interface:
 * - The module exports exactly three functions, found by the names below
 *   (dlsym or GetProcAddress). A host needs nothing but this header.
 * - Calling order: Create once, FindEcuVariant as often as needed, Destroy.
 *   Create may be called again after Destroy; it then reads the configuration
 *   file anew. Any other order is allowed and well defined.
 * - Threads: any number of threads may call the three functions at once.
 *   Lookups with different algorithm IDs run side by side; lookups with the
 *   same ID take turns; Create and Destroy wait for the lookups already
 *   running, and lookups arriving meanwhile wait for them. Every answer is the
 *   one a single thread would get. A thread cancelled inside a call stops once
 *   the call has returned.
 * - Any time: calls from exit handlers and global destructors are safe; once
 *   the module has been unloaded or the process is ending, a call returns its
 *   failure result (0, false) and does nothing.
 * - The host's errno (and GetLastError on Windows) is unchanged by every call,
 *   and no signal of the library's making reaches the host. The functions are
 *   not async-signal-safe: never call them from a signal handler.
 * - Trace: on Windows the trace goes to the debug output while a debugger or
 *   a debug-output viewer listens (nothing is made or sent otherwise), each
 *   trace line as one OutputDebugStringA call or one viewer message. On
 *   other systems the trace is off unless the environment variable BQX_TRACE,
 *   read as the module loads and at every Create, is "stderr" (standard
 *   error) or an absolute file path (appended to, created with mode 0600 if
 *   missing). A destination that accepts nothing for about a second loses
 *   the rest of that call's trace instead of holding the call up.
 *   BQX_TRACE_CALLS=1 (read as the module loads and at every Create, on
 *   Windows too) ends each lookup's trace with one line of its arguments and
 *   result: "FindEcuVariant call: algoId %ld outLen %ld answerLen %ld
 *   result %d\n".
 * - The caller owns every buffer it passes. The library keeps no pointer to
 *   any of them after a call returns.
 * - Texts are 8-bit byte strings; nothing is trimmed, folded or converted.
 * - Nothing is ever thrown out of these functions; every failure is a result.
 * - Calling convention: the C default (__cdecl on Windows); bool is one byte.
 */
#ifndef BRUNDELQUAXITE_H
#define BRUNDELQUAXITE_H

#include <stdint.h>

#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The calling convention of the three functions, spelled out so that a host
 * compiled with another default (MSVC /Gz, gcc -mrtd) still calls them
 * correctly: __cdecl on Windows, the C default elsewhere. */
#if defined(_WIN32)
#define BQX_CALL __cdecl
#else
#define BQX_CALL
#endif

/* Export-table names. */
#define BQX_CREATE_NAME "_Create"
#define BQX_DESTROY_NAME "_Destroy"
#define BQX_FIND_ECU_VARIANT_NAME "_FindEcuVariant"

/* File names: the module as it is built and installed, and its
 * configuration, which lies in the module's own folder. */
#if defined(_WIN32)
#define BQX_MODULE_FILE_NAME "Brundelquaxite.dll"
#else
#define BQX_MODULE_FILE_NAME "Brundelquaxite.so"
#endif
#define BQX_CONFIGURATION_FILE_NAME "Brundelquaxite.xml"

/* Create: reads the configuration file beside the module and builds one
 * recognition algorithm per usable entry. Returns 1 if at least one algorithm
 * is configured afterwards (algorithms left by an earlier Create count),
 * otherwise 0. */
typedef int32_t(BQX_CALL* BqxCreateFn)(void);

/* Destroy: deletes every configured algorithm. Harmless when none exists. */
typedef void(BQX_CALL* BqxDestroyFn)(void);

/* FindEcuVariant: asks the algorithm configured under algoId which candidate
 * variant the host record describes.
 *   data, len  the host record, len bytes (no terminating zero needed):
 *              N identification parameters as name and value, then M
 *              candidates, each its ID, its name and its K expected
 *              parameters as name and value:
 *              N|name|value|...|M|id|name|K|name|value|...|id|name|K|name|value|...
 *   out        the answer buffer, *outLen bytes on entry.
 *   outLen     in: size of out; out: the answer's length whenever a candidate
 *              was chosen, also when it did not fit.
 * Returns true when a variant was recognised and its answer "ID|name" (no
 * terminating zero; the rest of the buffer zero-filled) was written to out.
 * Returns false otherwise; when no candidate was chosen, out and *outLen are
 * left untouched. Nothing is ever written beyond *outLen bytes of out. */
typedef bool(BQX_CALL* BqxFindEcuVariantFn)(int32_t algoId, const char* data, int32_t len, char* out, int32_t* outLen);

#ifdef __cplusplus
}
#endif

#endif /* BRUNDELQUAXITE_H */
