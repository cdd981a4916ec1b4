#ifndef BQX_CONFIG_CONFIGURATION_H
#define BQX_CONFIG_CONFIGURATION_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace bqx {

class CAlgo;
class IConfigurationObserver;

// The algorithm objects of one load, one per usable entry in file order,
// owned by whoever holds the list (the registry once it takes them over).
using SAlgoObjects = std::vector<std::unique_ptr<CAlgo>>;

// Far above any real configuration; a larger file is not read at all.
constexpr size_t kLargestConfiguration = size_t{64} << 20;

// Reads Brundelquaxite.xml from the folder of the library's own file and
// gives one algorithm object per usable entry.
SAlgoObjects LoadConfiguration();

// The path LoadConfiguration reads: the configuration file name in the folder
// of the library's own file. Empty when the platform cannot name that file.
std::string ConfigurationPath();

// The configuration path beside the file at modulePath: its folder (drive and
// directory, ending with a separator, '/' added if it has none) followed by
// the configuration file name. Empty for an empty modulePath.
std::string ConfigurationPathBeside(const std::string& modulePath);

// Reads the file at path whole, converts it to UTF-8 when it begins with a
// UTF-16 or UTF-32 byte-order mark (any other file is read byte for byte),
// parses it with every parser option off and without any further conversion
// of its bytes, and walks it (observer may be null),
// giving one algorithm object per usable entry. A missing, unreadable or
// empty file walks nothing and traces nothing. Only a regular file of at most
// kLargestConfiguration bytes is read. When memory runs out part way, none of
// the objects is given.
SAlgoObjects LoadConfigurationFile(const std::string& path, IConfigurationObserver* observer = nullptr);

// The same for a configuration's bytes already read (standard input, say):
// what LoadConfigurationFile does once it holds the file's text. Empty text
// walks nothing and traces nothing.
SAlgoObjects LoadConfigurationText(std::string text, IConfigurationObserver* observer = nullptr);

}  // namespace bqx

#endif  // BQX_CONFIG_CONFIGURATION_H
