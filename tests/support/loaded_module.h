#ifndef BQX_TESTS_SUPPORT_LOADED_MODULE_H
#define BQX_TESTS_SUPPORT_LOADED_MODULE_H

#include <dlfcn.h>

#include <string>

#include "brundelquaxite.h"

// The built module loaded by path as a host loads it (by default with
// RTLD_NOW | RTLD_LOCAL), with its three exports looked up by name. Unloaded
// when the object goes.
class LoadedModule {
 public:
  explicit LoadedModule(const std::string& path, int mode = RTLD_NOW | RTLD_LOCAL) {
    handle = dlopen(path.c_str(), mode);
    if (handle == nullptr) {
      error = dlerror();
      return;
    }
    create = reinterpret_cast<BqxCreateFn>(dlsym(handle, BQX_CREATE_NAME));
    destroy = reinterpret_cast<BqxDestroyFn>(dlsym(handle, BQX_DESTROY_NAME));
    findEcuVariant = reinterpret_cast<BqxFindEcuVariantFn>(dlsym(handle, BQX_FIND_ECU_VARIANT_NAME));
  }
  ~LoadedModule() {
    if (handle != nullptr) dlclose(handle);
  }
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  bool Ok() const { return handle != nullptr && create && destroy && findEcuVariant; }

  void* handle = nullptr;
  std::string error;
  BqxCreateFn create = nullptr;
  BqxDestroyFn destroy = nullptr;
  BqxFindEcuVariantFn findEcuVariant = nullptr;
};

#endif  // BQX_TESTS_SUPPORT_LOADED_MODULE_H
