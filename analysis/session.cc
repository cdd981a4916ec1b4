#include "analysis/session.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "config/configuration.h"
#include "config/factory.h"
#include "analysis/inputs.h"
#include "analysis/words.h"
#include "analysis/module_loader.h"
#include "trace/debug.h"

using bqx::C_Debug;
using bqx::IConfigurationObserver;
using bqx::SAlgoMaker;

namespace tool {
namespace {

void Drop(void*, const char*) {}
// As the loaded module's trace reaches the user: the bytes as they are.
void ToStandardError(void*, const char* text) { WriteErrors(text); }

// The sessions alive in the tool's one thread.
int sessions = 0;

}  // namespace

CSession::CSession(bool showTrace) {
  if (sessions++ == 0) C_Debug::GetInstance().SetSink(showTrace ? &ToStandardError : &Drop, nullptr);
}

CSession::~CSession() {
  router.Clear();
  std::fflush(stderr);
  if (--sessions == 0) C_Debug::GetInstance().SetSink(nullptr, nullptr);
}

bool CSession::Load(const std::string& path, std::string& error, IConfigurationObserver* observer) {
  configuration = path;
  if (!CheckInputFile(path, "configuration file", kLongestConfiguration, error)) return false;
  // The library reads a regular file only.
  std::error_code code;
  if (!std::filesystem::is_regular_file(std::filesystem::u8path(path), code)) {
    error = "cannot read configuration file " + path + ": not a regular file";
    return false;
  }
  bqx::SAlgoObjects built = bqx::LoadConfigurationFile(path, observer);
  router.TakeAll(built);
  return true;
}

void CSession::LoadText(std::string text, const std::string& name, IConfigurationObserver* observer) {
  configuration = name;
  bqx::SAlgoObjects built = bqx::LoadConfigurationText(std::move(text), observer);
  router.TakeAll(built);
}

std::string CSession::NothingConfiguredText() const { return tool::NothingConfiguredText(configuration); }

std::vector<int32_t> CSession::Ids() const {
  std::vector<int32_t> ids;
  for (size_t i = 0; i < router.Count(); ++i) {
    const int32_t id = router.At(i)->GetAlgoId();
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  return ids;
}

std::string CSession::NotConfiguredText(int32_t algoId) const {
  return tool::NotConfiguredText(algoId, configuration);
}

std::string CSession::ClassName(int32_t algoId) {
  const SAlgoMaker* maker = bqx::FindAlgoMaker(algoId);
  return maker != nullptr ? maker->className : "";
}

}  // namespace tool
