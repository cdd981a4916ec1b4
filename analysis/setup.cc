/*
 * Settles which module and configuration a command works with, and lays out a private copy of them
 * in a temporary folder when one is needed. Resolve has to succeed first, since LoadableModule
 * relies on the paths and the ownConfiguration flag it sets. InUserTerms then turns the copy's
 * paths in messages back into the user's.
 */
#include "analysis/setup.h"

#include <random>
#include <system_error>

#include "analysis/inputs.h"
#include "analysis/words.h"
#include "analysis/host.h"
#include "analysis/module_loader.h"

namespace tool {

namespace fs = std::filesystem;

// path stays empty until Make succeeds, so nothing is removed before that. The error_code overload
// keeps a failed removal from throwing out of the destructor.
CPrivateFolder::~CPrivateFolder() {
  std::error_code ignored;
  if (!path.empty()) fs::remove_all(path, ignored);
}

bool CPrivateFolder::Make(std::string& error) {
  std::error_code code;
  const fs::path base = fs::temp_directory_path(code);
  if (code) {
    error = "no temporary folder: " + code.message();
    return false;
  }
  std::random_device seed;
  std::mt19937_64 random((static_cast<uint64_t>(seed()) << 32) ^ seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const fs::path candidate = base / ("ecu-identify-" + std::to_string(random() % 1000000000000ull));
    if (fs::create_directory(candidate, code)) {
      fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace, code);
      path = candidate;
      return true;
    }
    // False without an error means a directory of that name already exists, so another name is
    // drawn. A real error ends the loop, and its reason goes into the message.
    if (code) break;
  }
  error = "cannot make a temporary folder in " + base.u8string() + (code ? ": " + code.message() : "");
  return false;
}

bool CSetup::Resolve(const std::string& library, const std::string& config, std::string& error) {
  std::string given = library;
  if (given.empty() && !FindDefaultModule(given, error)) return false;
  std::error_code code;
  const fs::file_status status = fs::status(fs::u8path(given), code);
  // Only a missing path or a folder is refused here, in the system's own words; other file types
  // pass on.
  if (status.type() == fs::file_type::not_found || status.type() == fs::file_type::directory) {
    error = "cannot load module " + given + ": " +
            std::generic_category().message(status.type() == fs::file_type::directory ? EISDIR : ENOENT);
    return false;
  }
  module = AbsoluteModulePath(given);
  const std::string beside = ConfigurationBesideModule(given);
  // Naming the very file that lies beside the module does not count as a configuration of its own,
  // so the module can still be loaded in place.
  ownConfiguration = !config.empty() && AbsoluteModulePath(config) != AbsoluteModulePath(beside);
  configuration = config.empty() ? beside : config;
  // The configuration beside the module may be missing: the module then
  // configures nothing, which the command says in its own words.
  if (config.empty()) return true;
  if (!CheckInputFile(config, "configuration file", kLongestConfiguration, error)) return false;
  // The library reads a regular file only.
  if (!fs::is_regular_file(fs::u8path(config), code)) {
    error = "cannot read configuration file " + config + ": not a regular file";
    return false;
  }
  return true;
}

bool CSetup::LoadableModule(std::string& path, std::string& error, bool privateCopy) {
  if (!ownConfiguration && !privateCopy) {
    path = module;
    return true;
  }
  // copy is set only once the files are in place, so later calls reuse the same copy.
  if (copy.empty()) {
    if (!folder.Make(error)) return false;
    const fs::path target = folder.Path() / ModuleFileName();
    // The name is derived from the copied module's path, so that the copy finds this configuration
    // beside it.
    const fs::path targetConfiguration = fs::u8path(ConfigurationBesideModule(target.u8string()));
    std::error_code code;
    if (!fs::copy_file(fs::u8path(module), target, fs::copy_options::overwrite_existing, code)) {
      error = "cannot copy module " + module + ": " + code.message();
      return false;
    }
    // A module without a configuration beside it runs without one, as it
    // would where it lies.
    if ((ownConfiguration || fs::exists(fs::u8path(configuration), code)) &&
        !fs::copy_file(fs::u8path(configuration), targetConfiguration, fs::copy_options::overwrite_existing, code)) {
      error = "cannot read configuration file " + configuration + ": " + code.message();
      return false;
    }
    copy = target.u8string();
  }
  path = copy;
  return true;
}

std::string CSetup::InUserTerms(std::string text) const {
  if (copy.empty()) return text;
  // The configuration's path goes first: if it contains the module copy's path, replacing that one
  // earlier would spoil the match.
  const std::string pairs[2][2] = {{ConfigurationBesideModule(copy), configuration}, {copy, module}};
  for (const auto& pair : pairs) {
    // The search resumes behind the inserted text, so a replacement that itself contains the
    // searched path cannot loop: a match at 10 replaced by 5 bytes continues at 15.
    for (size_t at = text.find(pair[0]); at != std::string::npos; at = text.find(pair[0], at + pair[1].size())) {
      text.replace(at, pair[0].size(), pair[1]);
    }
  }
  return text;
}

}  // namespace tool
