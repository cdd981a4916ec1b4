#ifndef BQX_CONFIG_CONFIGURATION_H
#define BQX_CONFIG_CONFIGURATION_H

#include <cstdint>
#include <string>

class CRouter;
class IConfigurationObserver;

namespace bqx {

// Reads Brundelquaxite.xml from the folder of the library's own file and adds
// one algorithm object per usable entry to router. Returns 1 if router holds
// at least one object afterwards, else 0.
int32_t LoadConfiguration(CRouter& router);

// The path LoadConfiguration reads: the configuration file name in the folder
// of the library's own file. Empty when the platform cannot name that file.
std::string ConfigurationPath();

// The configuration path beside the file at modulePath: its folder (drive and
// directory, ending with a separator, '/' added if it has none) followed by
// the configuration file name. Empty for an empty modulePath.
std::string ConfigurationPathBeside(const std::string& modulePath);

// Reads the file at path whole, parses it with every parser option off and
// without any conversion of its bytes, and walks it into router (observer may
// be null). A missing, unreadable or empty file walks nothing and traces
// nothing. Only a regular file of at most 64 MB is read. The objects are
// registered all together or, when memory runs out, not at all. Returns 1 if
// router holds at least one object afterwards, else 0.
int32_t LoadConfigurationFile(const std::string& path, CRouter& router,
                              IConfigurationObserver* observer = nullptr);

}  // namespace bqx

#endif  // BQX_CONFIG_CONFIGURATION_H
