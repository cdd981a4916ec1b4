/*
 * Resolves a side named on the command line to a module and configuration, then copies, loads and
 * creates it; also decides whether a global --config fills a side.
 */
#include "analysis/side.h"

namespace tool {

const char* SideKindWord(SSideRequest::EKind kind) {
  switch (kind) {
    case SSideRequest::kDefault:
      return "default";
    case SSideRequest::kConfig:
      return "config";
    case SSideRequest::kLibrary:
      return "library";
  }
  return "";
}

EGlobalConfig PlaceGlobalConfig(const std::string& globalConfig, size_t given, size_t slots) {
  if (globalConfig.empty()) return EGlobalConfig::kAbsent;
  // With slots 2, given 1 yields kFirstSide and given 2 yields kNamesNoSide.
  return given < slots ? EGlobalConfig::kFirstSide : EGlobalConfig::kNamesNoSide;
}

bool CSide::SetUp(const SSideRequest& given, std::string& error) {
  request = given;
  const std::string library = request.kind == SSideRequest::kLibrary ? request.given : request.module;
  const std::string config = request.kind == SSideRequest::kConfig ? request.given : std::string();
  if (!setup.Resolve(library, config, error)) return false;
  // A module side is copied too, with the configuration beside it.
  std::string copy;
  // Each step needs the one before; the first failure ends the chain, and its message may name the
  // copy.
  if (!setup.LoadableModule(copy, error, true) || !host.Load(copy, error) || !host.Create(error)) {
    error = setup.InUserTerms(error);
    return false;
  }
  return true;
}

}  // namespace tool
