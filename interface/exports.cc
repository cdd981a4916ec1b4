#include "interface/exports.h"

#include <cstring>
#include <string>

#include "config/configuration.h"
#include "interface/router.h"
#include "trace/debug.h"

// Nothing may leave these functions as an exception: the host is C. Running
// out of memory, the only failure that throws, turns into the failure result.

int32_t Create(void) {
  try {
    return LoadConfiguration(CRouter::GetInstance());
  } catch (...) {
    return 0;
  }
}

void Destroy(void) {
  try {
    CRouter::GetInstance().Clear();
  } catch (...) {
  }
}

bool FindEcuVariant(int32_t algoId, const char* data, int32_t len, char* out, int32_t* outLen) {
  try {
    C_Debug& trace = C_Debug::GetInstance();
    trace.Print("FindEcuVariant input:");
    // The record up to its first zero byte, never more than len bytes.
    if (data != nullptr && len > 0) {
      const void* zero = std::memchr(data, '\0', static_cast<size_t>(len));
      const size_t shown = zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - data)
                                           : static_cast<size_t>(len);
      trace.Print(std::string(data, shown));
    } else {
      trace.Print("");
    }
    trace.Print("\n");

    CAlgo* algo = CRouter::GetInstance().FindAlgo(algoId);
    if (algo == nullptr || data == nullptr || len <= 0 || out == nullptr || outLen == nullptr ||
        *outLen <= 0) {
      return false;
    }
    return algo->FindVariant(data, len, out, outLen);
  } catch (...) {
    return false;
  }
}
