/*
 * Loads a module by path, binds its three exports to typed function pointers and passes lookups
 * through them, turning each result into an SAnswer. Load must succeed before Create or Identify,
 * which call the pointers without testing them. When Create configures nothing, the configuration
 * file beside the module is examined to word the error.
 */
#include "analysis/host.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "config/configuration.h"

namespace tool {

namespace fs = std::filesystem;

std::string AbsoluteModulePath(const std::string& modulePath) {
  std::error_code error;
  const fs::path file = fs::weakly_canonical(fs::absolute(fs::u8path(modulePath), error), error);
  return error ? modulePath : file.u8string();
}

std::string ConfigurationBesideModule(const std::string& modulePath) {
  return bqx::ConfigurationPathBeside(AbsoluteModulePath(modulePath));
}

CHost::~CHost() {
  // The body of a destructor runs before the members are destroyed, so the module object still
  // exists during this call.
  if (created) destroy();
}

template <typename Fn>
bool CHost::Export(const char* name, Fn& fn, std::string& error) {
  void* address = module.Symbol(name);
  if (address == nullptr) {
    error = "module " + modulePath + " does not export " + name;
    return false;
  }
  fn = reinterpret_cast<Fn>(address);
  return true;
}

bool CHost::Load(const std::string& path, std::string& error) {
  modulePath = path;
  std::string reason;
  if (!module.Open(path, reason)) {
    error = "cannot load module " + path + ": " + reason;
    return false;
  }
  return Export(BQX_CREATE_NAME, create, error) && Export(BQX_FIND_ECU_VARIANT_NAME, findEcuVariant, error) &&
         Export(BQX_DESTROY_NAME, destroy, error);
}

bool CHost::Create(std::string& error) {
  // Set before the call, so destroy also runs after a Create that configured nothing.
  created = true;
  if (create() != 0) return true;
  const std::string config = ConfigurationBesideModule(modulePath);
  const fs::path file = fs::u8path(config);
  std::error_code ignored;
  if (!fs::exists(file, ignored)) {
    error = "no algorithm configured: configuration file " + config + " not found";
    return false;
  }
  std::string why = " holds no usable algorithm entry";
  if (std::FILE* opened = OpenInputFile(config)) {
    std::fclose(opened);
    if (fs::is_regular_file(file, ignored) && fs::file_size(file, ignored) == 0) why = " is empty";
  } else {
    // errno still belongs to the failed open here, so no other call may come between.
    why = " cannot be read: " + std::string(std::strerror(errno));
  }
  error = "no algorithm configured: " + config + why;
  return false;
}

SAnswer CHost::Identify(int32_t algoId, const std::string& record, int32_t bufferSize) const {
  std::vector<char> buffer;
  SAnswer answer;
  Identify(algoId, record, bufferSize, buffer, answer);
  return answer;
}

void CHost::Identify(int32_t algoId, const std::string& record, int32_t bufferSize, std::vector<char>& buffer,
                     SAnswer& answer) const {
  // The buffer only grows and may be larger than bufferSize after an earlier lookup, so the module
  // is told bufferSize, not the buffer's length.
  if (buffer.size() < static_cast<size_t>(bufferSize)) buffer.resize(static_cast<size_t>(bufferSize));
  answer.kind = SAnswer::kNone;
  answer.text.clear();
  answer.needed = 0;
  int32_t outLen = bufferSize;
  const bool found = findEcuVariant(algoId, record.data(), static_cast<int32_t>(record.size()), buffer.data(), &outLen);
  // With bufferSize 64, found and outLen 70 shows 64 bytes; not found and 70 gives kTooSmall with
  // needed 70; not found and an unchanged 64 stays kNone.
  if (found) {
    answer.kind = SAnswer::kFound;
    const int32_t shown = outLen < 0 ? 0 : (outLen > bufferSize ? bufferSize : outLen);
    answer.text.assign(buffer.data(), static_cast<size_t>(shown));
  } else if (outLen != bufferSize) {
    // A candidate was chosen, but its answer did not fit; outLen says how
    // much room it needs.
    answer.kind = SAnswer::kTooSmall;
    answer.needed = outLen;
  }
}

}  // namespace tool
