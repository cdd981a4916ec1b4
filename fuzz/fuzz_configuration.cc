// Fuzzes the configuration loader: any bytes as the configuration file, then
// lookups with every configured algorithm, then the registry emptied, as
// Create, FindEcuVariant and Destroy do.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/configuration.h"
#include "interface/exports.h"
#include "interface/router.h"
#include "trace/debug.h"

using bqx::C_Debug;
using bqx::CRouter;

namespace {

// Volatile keeps the store, and with it the strlen that reads each traced text to its end.
volatile size_t traced = 0;
void CountingSink(void*, const char* text) { traced = traced + std::strlen(text); }

// The first call, in LLVMFuzzerInitialize, constructs the string before atexit registers
// RemoveInputFile. Exit runs in reverse order, so the path still exists when the file is removed.
std::string& InputFilePath() {
  static std::string path;
  return path;
}

void RemoveInputFile() { std::remove(InputFilePath().c_str()); }

// Records that answer under the example configuration's parameter names,
// and one that names nothing.
const char* const kRecords[] = {
    "1|IsoCode|4711|2|1|F1|1|IsoCode|4711|2|F2|1|IsoCode|4712",
    ("3|DiagVersion|12|SoftVersion1|0405|SoftVersion2|0007|1|7|R1|3|DiagVersion|12|SoftVersion1|0405|"
     "SoftVersion2|0007"),
    "2|DIAG|0815|MB_NUMBER|A1|1|1|M1|2|DIAG|0815|MB_NUMBER|A1",
    "0|1|5|X|0",
};
const int32_t kAlgoIds[] = {1, 2, 10, 11, 20, 0, -1};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  C_Debug::GetInstance().SetSink(&CountingSink, nullptr);
  const char* dir = std::getenv("TMPDIR");
  // The process id keeps fuzzers running side by side from overwriting each other's file.
  InputFilePath() = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/bqx-fuzz-configuration-" +
                    std::to_string(getpid()) + ".xml";
  std::atexit(&RemoveInputFile);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  const std::string& path = InputFilePath();
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  // An empty input skips fwrite and leaves an empty file, which is loaded like the rest.
  if (size > 0 && std::fwrite(input, 1, size, file) != size) std::abort();
  // Closing flushes the buffered bytes, so it must precede the load.
  std::fclose(file);

  CRouter& router = CRouter::GetInstance();
  bqx::SAlgoObjects built = bqx::LoadConfigurationFile(path);
  // Read before TakeAll is handed built, so the check does not depend on what that call leaves in
  // it.
  const size_t loaded = built.size();
  router.TakeAll(built);
  if (router.Count() != loaded) std::abort();
  for (const int32_t algoId : kAlgoIds) {
    for (const char* record : kRecords) {
      char out[16];
      // Set anew for each lookup, because the length is also an output: OutputEcuVariant
      // overwrites it with the answer's length.
      int32_t outLen = sizeof out;
      FindEcuVariant(algoId, record, static_cast<int32_t>(std::strlen(record)), out, &outLen);
    }
  }
  // The router outlives this call; without emptying it, the count check could fail on the next
  // input.
  router.Clear();
  return 0;
}
