#ifndef BQX_ANALYSIS_SIDE_H
#define BQX_ANALYSIS_SIDE_H

#include <cstddef>
#include <string>

#include "analysis/host.h"
#include "analysis/setup.h"

// A side of the commands that compare or report on set-ups (diff, report): a
// module and its configuration, named on the command line, and loaded from a
// private copy of its own so that two sides live in one process, each with
// its own state.
namespace tool {

// A side as given on the command line: --config FILE (with the module of
// the global --library, else the default one), --library PATH (with the
// configuration beside it), or neither (the default module with the
// configuration beside it).
struct SSideRequest {
  enum EKind { kDefault, kConfig, kLibrary } kind = kDefault;
  std::string given;   // the configuration file or module path; empty for kDefault
  std::string module;  // kConfig: the global --library, empty for the default module
};
const char* SideKindWord(SSideRequest::EKind kind);

// The one rule for a --config before the command word in a command with
// sides: it is the command's first side when fewer of its first slots sides
// follow the command word than it takes there (diff: two, report: one before
// --against), and names no side, which the command refuses, when they all
// follow. given is how many follow.
enum class EGlobalConfig { kAbsent, kFirstSide, kNamesNoSide };
EGlobalConfig PlaceGlobalConfig(const std::string& globalConfig, size_t given, size_t slots);

// A side set up: its module and configuration found, the module copied
// beside a copy of the configuration into a private folder, loaded and
// created there.
class CSide {
 public:
  CSide() = default;
  CSide(const CSide&) = delete;
  CSide& operator=(const CSide&) = delete;

  // False, with error naming the user's files (never the copies), when the
  // module or configuration cannot be found, read, loaded or created.
  bool SetUp(const SSideRequest& request, std::string& error);

  const SSideRequest& Request() const { return request; }
  const CSetup& Setup() const { return setup; }
  const CHost& Host() const { return host; }

 private:
  SSideRequest request;
  // The set-up goes after the host, which unloads the copy in its folder.
  CSetup setup;
  CHost host;
};

}  // namespace tool

#endif  // BQX_ANALYSIS_SIDE_H
