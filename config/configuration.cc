#include "config/configuration.h"

#include <fstream>
#include <new>
#include <pugixml.hpp>
#include <sstream>

#include "brundelquaxite.h"
#include "config/schema.h"
#include "interface/router.h"
#include "platform/platform.h"

namespace {

// The file's bytes, or false if it cannot be opened or read or holds none.
bool ReadWholeFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();  // a folder opens but yields no byte
  text = bytes.str();
  return !text.empty();
}

}  // namespace

std::string ConfigurationPathBeside(const std::string& modulePath) {
  if (modulePath.empty()) return std::string();
  const size_t cut = modulePath.find_last_of("/\\");
  std::string folder;
  if (cut != std::string::npos) {
    folder = modulePath.substr(0, cut + 1);
  } else if (modulePath.size() >= 2 && modulePath[1] == ':') {
    folder = modulePath.substr(0, 2);  // a drive without a directory
  }
  if (folder.empty() || (folder.back() != '/' && folder.back() != '\\')) folder += '/';
  return folder + BQX_CONFIGURATION_FILE_NAME;
}

std::string ConfigurationPath() { return ConfigurationPathBeside(platform::OwnModulePath()); }

int32_t LoadConfigurationFile(const std::string& path, CRouter& router,
                              IConfigurationObserver* observer) {
  try {
    // The text and its tree live only during this call.
    std::string text;
    if (!path.empty() && ReadWholeFile(path, text)) {
      if (observer != nullptr) observer->OnText(text);
      pugi::xml_document document;
      const pugi::xml_parse_result parsed = ParseConfiguration(text, document);
      if (observer != nullptr) observer->OnParsed(parsed);
      WalkConfiguration(document, router, observer);
    }
  } catch (const std::bad_alloc&) {
    // Out of memory part way: the objects registered so far stay, whole.
  }
  return router.Count() > 0 ? 1 : 0;
}

int32_t LoadConfiguration(CRouter& router) {
  return LoadConfigurationFile(ConfigurationPath(), router);
}
