#include "config/configuration.h"

#include <new>
#include <utility>
#include <pugixml.hpp>

#include "brundelquaxite.h"
#include "config/encoding.h"
#include "config/schema.h"
#include "core/algo.h"
#include "platform/platform.h"

namespace bqx {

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

SAlgoObjects LoadConfigurationFile(const std::string& path, IConfigurationObserver* observer) {
  std::string text;
  try {
    if (path.empty() || !platform::ReadRegularFile(path, kLargestConfiguration, text)) return SAlgoObjects();
  } catch (const std::bad_alloc&) {
    return SAlgoObjects();
  }
  return LoadConfigurationText(std::move(text), observer);
}

SAlgoObjects LoadConfigurationText(std::string text, IConfigurationObserver* observer) {
  SAlgoObjects built;
  try {
    // The text and its tree live only during this call. The objects are
    // handed over once the whole text has been walked, so that a load cut
    // short gives none of them.
    if (!text.empty()) {
      // A text saved as UTF-16 (or UTF-32) with its mark is the document of
      // its UTF-8 form; any other text is read byte for byte.
      const ETextEncoding encoding = DecodeConfigurationText(text);
      if (observer != nullptr) {
        observer->OnEncoding(encoding);
        observer->OnText(text);
      }
      pugi::xml_document document;
      const pugi::xml_parse_result parsed = ParseConfiguration(text, document);
      if (observer != nullptr) observer->OnParsed(parsed);
      // A tree cut short for want of memory is not the file.
      if (parsed.status == pugi::status_out_of_memory) throw std::bad_alloc();
      WalkConfiguration(document, built, observer);
    }
  } catch (const std::bad_alloc&) {
    // Out of memory part way: nothing of this load is given.
    built.clear();
  }
  return built;
}

SAlgoObjects LoadConfiguration() { return LoadConfigurationFile(ConfigurationPath()); }

}  // namespace bqx
