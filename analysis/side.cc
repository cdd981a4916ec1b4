#include "analysis/side.h"

namespace tool {

const char* SideKindWord(SSideSpec::EKind kind) {
  switch (kind) {
    case SSideSpec::kDefault:
      return "default";
    case SSideSpec::kConfig:
      return "config";
    case SSideSpec::kLibrary:
      return "library";
  }
  return "";
}

EGlobalConfig PlaceGlobalConfig(const std::string& globalConfig, size_t given, size_t slots) {
  if (globalConfig.empty()) return EGlobalConfig::kAbsent;
  return given < slots ? EGlobalConfig::kFirstSide : EGlobalConfig::kNamesNoSide;
}

bool CSide::SetUp(const SSideSpec& given, std::string& error) {
  spec = given;
  const std::string library = spec.kind == SSideSpec::kLibrary ? spec.given : spec.module;
  const std::string config = spec.kind == SSideSpec::kConfig ? spec.given : std::string();
  if (!setup.Resolve(library, config, error)) return false;
  // A module side is copied too, with the configuration beside it.
  std::string copy;
  if (!setup.LoadableModule(copy, error, true) || !host.Load(copy, error) || !host.Create(error)) {
    error = setup.InUserTerms(error);
    return false;
  }
  return true;
}

}  // namespace tool
