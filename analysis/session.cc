/*
 * Loads a configuration through the library and answers questions from the algorithms it creates,
 * which a session keeps in its own router. Load or LoadText fills that router; RunTraced and Ids
 * then read it. The trace channel is shared between sessions, so a file-level count decides who
 * sets and resets its sink, and RunTraced borrows the channel for one lookup.
 */
#include "analysis/session.h"

#include <algorithm>
#include <cstdint>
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

// A sink that does nothing, because a null sink is what the destructor uses to hand the trace back
// to the library.
void Drop(void*, const char*) {}
// As the loaded module's trace reaches the user: the bytes as they are.
void ToStandardError(void*, const char* text) { WriteErrors(text); }

// The sessions alive in the tool's one thread, and where the first of them
// sends the trace.
int sessions = 0;
bqx::TraceSink sessionSink = nullptr;

void Append(void* text, const char* message) { static_cast<std::string*>(text)->append(message); }

}  // namespace

CSession::CSession(bool showTrace) {
  // Only the session that takes the count from 0 to 1 picks the sink; showTrace of a nested
  // session has no effect.
  if (sessions++ == 0) {
    sessionSink = showTrace ? &ToStandardError : &Drop;
    C_Debug::GetInstance().SetSink(sessionSink, nullptr);
  }
}

CSession::~CSession() {
  // The router is emptied while the session's sink is still set, so anything traced during the
  // clearing does not reach the library's own sink.
  router.Clear();
  std::fflush(stderr);
  if (--sessions == 0) C_Debug::GetInstance().SetSink(nullptr, nullptr);
}

bool CSession::Load(const std::string& path, std::string& error, IConfigurationObserver* observer) {
  // Kept before any check, so that later messages can name the file even after a failed load.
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

bool CSession::RunTraced(int32_t algoId, const std::string& record, std::string& trace, std::string& answer) {
  trace.clear();
  answer.clear();
  bqx::CAlgo* const algo = Find(algoId);
  // As the export: an empty record reaches no algorithm.
  if (algo == nullptr || record.empty() || record.size() > static_cast<size_t>(INT32_MAX) - 64) return false;
  // An answer is an ID and a name of the record: never longer than it.
  std::string out(record.size() + 64, '\0');
  // size goes in as the buffer's capacity and comes back as the answer's length: a 10-byte record
  // gives 74. The bound above keeps the sum within int32_t.
  int32_t size = static_cast<int32_t>(out.size());
  C_Debug& channel = C_Debug::GetInstance();
  channel.SetSink(&Append, &trace);
  bool found = false;
  try {
    found = algo->FindVariant(record.data(), static_cast<int32_t>(record.size()), &out[0], &size);
  } catch (...) {
    // Without this the channel would keep pointing at the caller's string after the exception has
    // left.
    channel.SetSink(sessionSink, nullptr);
    throw;
  }
  channel.SetSink(sessionSink, nullptr);
  if (found) answer.assign(out.data(), static_cast<size_t>(size));
  return found;
}

std::vector<int32_t> CSession::Ids() const {
  std::vector<int32_t> ids;
  for (size_t i = 0; i < router.Count(); ++i) {
    const int32_t id = router.At(i)->GetAlgoId();
    // The search keeps first-met order: IDs 7, 3, 7 give 7, 3.
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  return ids;
}

std::string CSession::NotConfiguredText(int32_t algoId) const { return tool::NotConfiguredText(algoId, configuration); }

std::string CSession::ClassName(int32_t algoId) {
  const SAlgoMaker* maker = bqx::FindAlgoMaker(algoId);
  return maker != nullptr ? maker->className : "";
}

}  // namespace tool
