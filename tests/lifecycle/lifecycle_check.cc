// Loads and unloads the module many times over, as hosts do, in every order
// of calls that a host may use: Create once or twice, FindEcuVariant for
// every algorithm ID, Destroy or not, and the unload. Meant to run under a
// leak checker (valgrind's memcheck or LeakSanitizer): whatever the order,
// nothing may be lost and nothing accessed out of bounds.
//
//   lifecycle_check MODULE [CONFIGURATION [ROUNDS]]
//
// The module is copied into a fresh folder, with CONFIGURATION beside it as
// its configuration file when given ("-" for none). Exits 0 when every round
// behaved as expected.

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "brundelquaxite.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// One host record per algorithm ID, each with one answer under the
// parameter names of the example configuration; IDs that do not answer
// (2 never does, 3 is not configured) are asked too.
struct Request {
  int32_t algoId;
  const char* record;
  bool answers;
};
const Request kRequests[] = {
    {1, "1|IsoCode|4711|2|1|F1|1|IsoCode|4711|2|F2|1|IsoCode|4712", true},
    {2, "1|IsoCode|4711|1|1|C1|1|IsoCode|4711", false},
    {10,
     "3|DiagVersion|12|SoftVersion1|0405|SoftVersion2|0007|1|7|R1|3|DiagVersion|12|"
     "SoftVersion1|0405|SoftVersion2|0007",
     true},
    {11, "1|A|1|2|1|P1|1|A|1|2|P2|1|A|2", true},
    {20, "2|DIAG|0815|MB_NUMBER|A1|1|1|M1|2|DIAG|0815|MB_NUMBER|A1", true},
    {3, "0|1|5|X|0", false},
};

struct Module {
  void* handle = nullptr;
  BqxCreateFn create = nullptr;
  BqxDestroyFn destroy = nullptr;
  BqxFindEcuVariantFn find = nullptr;
};

bool Load(const std::string& path, Module& module) {
  module.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module.handle == nullptr) {
    std::printf("dlopen %s: %s\n", path.c_str(), dlerror());
    return false;
  }
  module.create = reinterpret_cast<BqxCreateFn>(dlsym(module.handle, BQX_CREATE_NAME));
  module.destroy = reinterpret_cast<BqxDestroyFn>(dlsym(module.handle, BQX_DESTROY_NAME));
  module.find = reinterpret_cast<BqxFindEcuVariantFn>(dlsym(module.handle, BQX_FIND_ECU_VARIANT_NAME));
  if (module.create == nullptr || module.destroy == nullptr || module.find == nullptr) {
    std::printf("%s lacks one of its three exports\n", path.c_str());
    return false;
  }
  return true;
}

// Asks every algorithm once; false if an answer is not the expected one.
bool AskAll(const Module& module, bool configured, int round) {
  bool ok = true;
  for (const Request& request : kRequests) {
    char out[32];
    int32_t outLen = sizeof out;
    const bool found =
        module.find(request.algoId, request.record, static_cast<int32_t>(std::strlen(request.record)), out, &outLen);
    if (found != (configured && request.answers)) {
      std::printf("round %d: algorithm %d answered %s\n", round, static_cast<int>(request.algoId),
                  found ? "true" : "false");
      ok = false;
    }
  }
  return ok;
}

// The orders of calls, taken in turn.
enum class Order {
  kCreateDestroy,
  kCreateTwiceDestroy,
  kCreateNoDestroy,
  kCreateTwiceNoDestroy,
  kFindFirstDestroyTwice,
  kCount
};

bool Round(const std::string& path, bool withConfiguration, int round) {
  Module module;
  if (!Load(path, module)) return false;
  const auto order = static_cast<Order>(round % static_cast<int>(Order::kCount));
  const int32_t expected = withConfiguration ? 1 : 0;
  bool ok = true;

  if (order == Order::kFindFirstDestroyTwice) ok = AskAll(module, false, round) && ok;
  int32_t created = module.create();
  if (order == Order::kCreateTwiceDestroy || order == Order::kCreateTwiceNoDestroy) {
    // The second set of objects only occupies memory until the unload.
    if (module.create() != created) {
      std::printf("round %d: a second Create gave another result\n", round);
      ok = false;
    }
  }
  if (created != expected) {
    std::printf("round %d: Create gave %d\n", round, static_cast<int>(created));
    ok = false;
  }
  ok = AskAll(module, created == 1, round) && ok;
  if (order == Order::kCreateDestroy || order == Order::kCreateTwiceDestroy) module.destroy();
  if (order == Order::kFindFirstDestroyTwice) {
    module.destroy();
    module.destroy();
    ok = AskAll(module, false, round) && ok;
  }

  if (dlclose(module.handle) != 0) {
    std::printf("round %d: dlclose: %s\n", round, dlerror());
    return false;
  }
  // The unload must really happen: only then do the module's own objects go.
  if (void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
    dlclose(still);
    std::printf("round %d: the module stayed loaded after dlclose\n", round);
    ok = false;
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::printf("usage: %s MODULE [CONFIGURATION|- [ROUNDS]]\n", argv[0]);
    return 2;
  }
  const std::string configuration = argc > 2 ? argv[2] : "-";
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 100;

  TempDir dir;
  if (dir.Path().empty()) {
    std::printf("no temporary folder\n");
    return 1;
  }
  const fs::path copy = dir.Path() / "Brundelquaxite.so";
  std::error_code error;
  fs::copy_file(argv[1], copy, error);
  if (!error && configuration != "-") {
    fs::copy_file(configuration, dir.Path() / BQX_CONFIGURATION_FILE_NAME, error);
  }
  if (error) {
    std::printf("copying into %s: %s\n", dir.Path().c_str(), error.message().c_str());
    return 1;
  }

  int failed = 0;
  for (int round = 0; round < rounds; ++round) {
    if (!Round(copy.string(), configuration != "-", round)) ++failed;
  }
  std::printf("%d rounds, %d failed\n", rounds, failed);
  return failed == 0 ? 0 : 1;
}
