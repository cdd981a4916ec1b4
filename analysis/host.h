#ifndef BQX_ANALYSIS_HOST_H
#define BQX_ANALYSIS_HOST_H

#include <cstdint>
#include <string>
#include <vector>

#include "brundelquaxite.h"
#include "analysis/module_loader.h"

// The module as a host sees it: loaded by path, its three exports found by
// name, Create, lookups, and Destroy when the object goes. It knows the
// library only through the public header. Every command that asks the module
// (identification, batches, explain's check) does so through it.
namespace tool {

// The answer to one lookup.
struct SAnswer {
  enum EKind { kFound, kNone, kTooSmall } kind = kNone;
  std::string text;    // the answer, when found
  int32_t needed = 0;  // the answer's length, when it did not fit

  bool Found() const { return kind == kFound; }
};

// The module's path made absolute, links in its folders resolved, as the
// module itself sees its place; the path as given when that fails.
std::string AbsoluteModulePath(const std::string& modulePath);

// The configuration file that the module at modulePath reads: the one in
// the module's own folder.
std::string ConfigurationBesideModule(const std::string& modulePath);

class CHost {
 public:
  CHost() = default;
  ~CHost();
  CHost(const CHost&) = delete;
  CHost& operator=(const CHost&) = delete;

  // Loads the module and finds its exports. On failure error says why,
  // naming the module.
  bool Load(const std::string& path, std::string& error);

  // Runs Create (Destroy follows when the object goes). When it configures
  // nothing, error says which configuration file the module looked for and
  // what is wrong with it.
  bool Create(std::string& error);

  // One lookup with an answer buffer of bufferSize bytes.
  SAnswer Identify(int32_t algoId, const std::string& record, int32_t bufferSize) const;
  // The same into answer, with buffer as the answer buffer (grown to
  // bufferSize), so that a run of many cases reuses both.
  void Identify(int32_t algoId, const std::string& record, int32_t bufferSize, std::vector<char>& buffer,
                SAnswer& answer) const;

  const std::string& ModulePath() const { return modulePath; }

 private:
  template <typename Fn>
  bool Export(const char* name, Fn& fn, std::string& error);

  CModule module;
  std::string modulePath;
  bool created = false;
  BqxCreateFn create = nullptr;
  BqxFindEcuVariantFn findEcuVariant = nullptr;
  BqxDestroyFn destroy = nullptr;
};

}  // namespace tool

#endif  // BQX_ANALYSIS_HOST_H
