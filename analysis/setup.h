#ifndef BQX_ANALYSIS_SETUP_H
#define BQX_ANALYSIS_SETUP_H

#include <filesystem>
#include <string>

// The set-up a command runs with: which module, and which configuration.
namespace tool {

// The global options, taken before or after the command word by every
// command.
struct SGlobals {
  bool trace = false;   // --trace: the library's trace on standard error
  std::string library;  // --library PATH: the module (else the default one)
  std::string config;   // --config FILE: the module with this configuration
};

// A folder of its own under the system's temporary folder, removed with
// everything in it when the object goes.
class CPrivateFolder {
 public:
  CPrivateFolder() = default;
  ~CPrivateFolder();
  CPrivateFolder(const CPrivateFolder&) = delete;
  CPrivateFolder& operator=(const CPrivateFolder&) = delete;

  bool Make(std::string& error);
  const std::filesystem::path& Path() const { return path; }

 private:
  std::filesystem::path path;
};

// The module and the configuration of one set-up. Messages name the user's
// own files, never the private copy.
class CSetup {
 public:
  CSetup() = default;
  CSetup(const CSetup&) = delete;
  CSetup& operator=(const CSetup&) = delete;

  // library (empty: the default module) with config (empty: the one beside
  // the module). False, with error, when no module is found or config cannot
  // be read (see CheckInputFile).
  bool Resolve(const std::string& library, const std::string& config, std::string& error);
  bool Resolve(const SGlobals& globals, std::string& error) { return Resolve(globals.library, globals.config, error); }

  // The user's module, absolute, and the configuration it reads.
  const std::string& Module() const { return module; }
  const std::string& Configuration() const { return configuration; }

  // The module to load: the user's one, or with another configuration (or
  // always, with privateCopy) a private copy of it beside a copy of the
  // configuration, made on the first call.
  bool LoadableModule(std::string& path, std::string& error, bool privateCopy = false);

  // text with the private copy's paths replaced by the user's.
  std::string InUserTerms(std::string text) const;

 private:
  std::string module;
  std::string configuration;
  bool ownConfiguration = false;  // a configuration other than the one beside the module
  CPrivateFolder folder;
  std::string copy;  // the module copy, once made
};

}  // namespace tool

#endif  // BQX_ANALYSIS_SETUP_H
