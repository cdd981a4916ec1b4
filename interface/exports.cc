#include "interface/exports.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "brundelquaxite.h"

#include "config/configuration.h"
#include "interface/lifetime.h"
#include "interface/router.h"
#include "platform/platform.h"
#include "trace/debug.h"

using bqx::C_Debug;
using bqx::CAlgo;
using bqx::CLibraryCall;
using bqx::CRouter;

// A host calls these through the public header's function types: a change
// of a parameter, a result or the calling convention must not compile.
static_assert(std::is_same<decltype(&Create), BqxCreateFn>::value, "Create differs from BqxCreateFn");
static_assert(std::is_same<decltype(&Destroy), BqxDestroyFn>::value, "Destroy differs from BqxDestroyFn");
static_assert(std::is_same<decltype(&FindEcuVariant), BqxFindEcuVariantFn>::value,
              "FindEcuVariant differs from BqxFindEcuVariantFn");

// Nothing may leave these functions as an exception: the host is C. Running
// out of memory, the only failure that throws, turns into the failure result.
// A thread's cancellation is held off while it is inside (CHostCallState); the
// unwind of one that still reaches here is let through, as it must be.
//
// Each function first keeps the host's error numbers and cancellation state,
// then asks to be admitted (after the module's unload it is not, and returns
// its failure result), then holds the registry: lookups side by side, Create
// and Destroy alone. Lookups with the same algorithm ID take turns on that
// object, whose parsed lists they share.

int32_t Create(void) {
  bqx::platform::CHostCallState host;
  CLibraryCall call;
  if (!call.Admitted()) return 0;
  try {
    CRouter& router = CRouter::GetInstance();
    CRouter::CChanging change(router);
    try {
      C_Debug& trace = C_Debug::GetInstance();
      trace.Configure();
      C_Debug::CCall traced(trace);
      // The load builds its objects aside; they are registered together.
      bqx::SAlgoObjects built = bqx::LoadConfiguration();
      router.TakeAll(built);
      return router.Count() > 0 ? 1 : 0;
    } catch (const abi::__forced_unwind&) {
      throw;
    } catch (...) {
      // The objects of this call were never registered; earlier ones stay.
      return router.Count() > 0 ? 1 : 0;
    }
  } catch (const abi::__forced_unwind&) {
    throw;
  } catch (...) {
    return 0;
  }
}

void Destroy(void) {
  bqx::platform::CHostCallState host;
  CLibraryCall call;
  if (!call.Admitted()) return;
  try {
    CRouter& router = CRouter::GetInstance();
    CRouter::CChanging change(router);
    router.Clear();
  } catch (const abi::__forced_unwind&) {
    throw;
  } catch (...) {
  }
}

namespace {

// The lookup once the record is traced: the arguments the host passed that
// cannot be a lookup are refused, and the ID's object answers.
bool Lookup(CRouter& router, int32_t algoId, const char* data, int32_t len, char* out, int32_t* outLen) {
  CAlgo* algo = router.FindAlgo(algoId);
  if (algo == nullptr || data == nullptr || len <= 0 || out == nullptr || outLen == nullptr || *outLen <= 0) {
    return false;
  }
  bqx::platform::CLocked turn(algo->LookupMutex());
  return algo->FindVariant(data, len, out, outLen);
}

// The line that ends a lookup's trace with BQX_TRACE_CALLS=1: the ID and the
// buffer size as the host passed them, the value at outLen after the call and
// the result. A null outLen shows as 0 both times.
void PrintCallLine(C_Debug& trace, int32_t algoId, int32_t passedLen, const int32_t* outLen, bool found) {
  char line[128];
  const int size =
      std::snprintf(line, sizeof line, "FindEcuVariant call: algoId %ld outLen %ld answerLen %ld result %d\n",
                    static_cast<long>(algoId), static_cast<long>(passedLen),
                    static_cast<long>(outLen != nullptr ? *outLen : 0), found ? 1 : 0);
  if (size > 0 && static_cast<size_t>(size) < sizeof line) trace.Print(line, static_cast<size_t>(size));
}

}  // namespace

bool FindEcuVariant(int32_t algoId, const char* data, int32_t len, char* out, int32_t* outLen) {
  bqx::platform::CHostCallState host;
  CLibraryCall call;
  if (!call.Admitted()) return false;
  try {
    CRouter& router = CRouter::GetInstance();
    CRouter::CReading reading(router);
    C_Debug& trace = C_Debug::GetInstance();
    C_Debug::CCall traced(trace);
    const bool tracing = trace.Enabled();
    if (tracing) {
      trace.Print("FindEcuVariant input:");
      // The record up to its first zero byte, never more than len bytes.
      size_t shown = 0;
      if (data != nullptr && len > 0) {
        const void* zero = std::memchr(data, '\0', static_cast<size_t>(len));
        shown = zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - data) : static_cast<size_t>(len);
      }
      trace.Print(shown > 0 ? data : "", shown);
      trace.Print("\n");
    }
    if (!tracing || !trace.CallLines()) return Lookup(router, algoId, data, len, out, outLen);

    // The call's line ends its trace whichever way the lookup ends; one that
    // ran out of memory has the failure result.
    const int32_t passedLen = outLen != nullptr ? *outLen : 0;
    bool found = false;
    try {
      found = Lookup(router, algoId, data, len, out, outLen);
    } catch (const abi::__forced_unwind&) {
      throw;
    } catch (...) {
      found = false;
    }
    PrintCallLine(trace, algoId, passedLen, outLen, found);
    return found;
  } catch (const abi::__forced_unwind&) {
    throw;
  } catch (...) {
    return false;
  }
}
