// ecu-identify diff: one batch through two set-ups, and every case whose
// answer differs. A side is a configuration (the default module with that
// file) or a module build (with the configuration beside it). Each side's
// module is copied, with its configuration, into a private temporary folder
// of its own and loaded from there: the module reads the configuration
// beside itself, and two files are two modules to the loader, so both sides
// live in this one process, each with its own state. The batch is read a
// line at a time; only counts are kept.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/host.h"
#include "tools/json_writer.h"
#include "tools/module_loader.h"
#include "tools/options.h"

namespace tool {
namespace {

namespace fs = std::filesystem;

struct SSide {
  bool isConfig = false;  // --config: the default module with this file
  std::string given;      // the path as given
};

// The kinds of change, in the order the summary lists them.
enum EChange { kFoundToOther, kFoundToNone, kNoneToFound, kChangeKinds };
const char* const kChangeWords[kChangeKinds] = {"found -> other answer", "found -> none", "none -> found"};
const char* const kChangeKeys[kChangeKinds] = {"foundToOther", "foundToNone", "noneToFound"};

// A folder of its own under the system's temporary folder, removed with
// everything in it when the object goes (after the modules in it are
// unloaded: the hosts are made after it and so go first).
class CPrivateFolder {
 public:
  ~CPrivateFolder() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }

  bool Make(std::string& error) {
    std::error_code code;
    const fs::path base = fs::temp_directory_path(code);
    if (code) {
      error = "no temporary folder: " + code.message();
      return false;
    }
    std::random_device seed;
    std::mt19937_64 random((static_cast<uint64_t>(seed()) << 32) ^ seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
      const fs::path candidate = base / ("ecu-identify-diff-" + std::to_string(random() % 1000000000000ull));
      if (fs::create_directory(candidate, code)) {
        fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace, code);
        path = candidate;
        return true;
      }
      if (code) break;
    }
    error = "cannot make a temporary folder in " + base.u8string() + (code ? ": " + code.message() : "");
    return false;
  }

  const fs::path& Path() const { return path; }

 private:
  fs::path path;
};

bool CopyInto(const fs::path& from, const fs::path& to, std::string& error) {
  std::error_code code;
  if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, code)) {
    error = "cannot copy " + from.u8string() + ": " + code.message();
    return false;
  }
  return true;
}

// Puts the side's module and configuration into folder; modulePath is the
// copy to load.
bool PrepareSide(const SSide& side, const std::string& defaultModule, const fs::path& folder,
                 std::string& modulePath, std::string& error) {
  const std::string module = side.isConfig ? defaultModule : side.given;
  const fs::path configuration = side.isConfig ? fs::u8path(side.given)
                                               : fs::u8path(ConfigurationBesideModule(module));
  std::error_code code;
  if (!fs::is_regular_file(fs::u8path(module), code)) {
    error = "no module at " + module;
    return false;
  }
  if (side.isConfig && !fs::is_regular_file(configuration, code)) {
    error = "no configuration file at " + side.given;
    return false;
  }
  const fs::path copy = folder / ModuleFileName();
  if (!CopyInto(fs::u8path(module), copy, error)) return false;
  // A module build without a configuration beside it runs without one, as
  // it would where it lies.
  if (fs::exists(configuration, code) &&
      !CopyInto(configuration, folder / fs::u8path(ConfigurationBesideModule(copy.u8string())).filename(), error)) {
    return false;
  }
  modulePath = copy.u8string();
  return true;
}

std::string AnswerText(const SAnswer& answer) { return answer.Found() ? answer.text : "-"; }

void Write(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// The answer to a case, in a buffer that any answer to the record fits.
SAnswer Ask(const CHost& host, int32_t algoId, const std::string& record) {
  return host.Identify(algoId, record, static_cast<int32_t>(record.size() + 16));
}

}  // namespace

int RunDiff(const std::vector<std::string>& args) {
  // The sides in the order given; --config and --library may each repeat.
  std::vector<SSide> sides;
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    bool matched = false;
    for (const char* name : {"--config", "--library"}) {
      const std::string option = name;
      if (arg != option && arg.compare(0, option.size() + 1, option + "=") != 0) continue;
      matched = true;
      std::string value;
      if (arg == option) {
        if (i + 1 == args.size()) return UsageError("option " + option + " needs a value");
        value = args[++i];
      } else {
        value = arg.substr(option.size() + 1);
      }
      if (value.empty()) return UsageError("option " + option + " needs a value");
      sides.push_back({option == "--config", value});
    }
    if (!matched) rest.push_back(arg);
  }
  bool json = false;
  std::vector<std::string> positional;
  const SOption options[] = {{"--json", &json, nullptr}};
  std::string error;
  if (!ParseOptions(rest, options, positional, error)) return UsageError(error);
  if (sides.size() != 2 || positional.size() != 1) {
    std::fprintf(stderr,
                 "%s: diff takes two sides (--config FILE or --library PATH, twice or one of each) and a "
                 "batch FILE or -\n",
                 kToolName);
    return 2;
  }

  CTraceGate gate(false);
  auto fail = [&gate](const std::string& text) {
    gate.Message(std::string(kToolName) + ": " + text + "\n");
    return 2;
  };
  std::string defaultModule;
  if ((sides[0].isConfig || sides[1].isConfig) && !FindDefaultModule(defaultModule, error)) return fail(error);

  std::FILE* batch = positional[0] == "-" ? stdin : OpenInputFile(positional[0]);
  if (batch == nullptr) return fail("cannot read batch file " + positional[0]);
  struct SCloser {
    std::FILE* file;
    ~SCloser() {
      if (file != stdin) std::fclose(file);
    }
  } closer{batch};
  UseBinaryStandardStreams();

  // The folders go after the hosts, which unload the copies in them.
  CPrivateFolder folders[2];
  CHost hosts[2];
  for (int s = 0; s < 2; ++s) {
    std::string modulePath;
    if (!folders[s].Make(error) || !PrepareSide(sides[s], defaultModule, folders[s].Path(), modulePath, error) ||
        !hosts[s].Load(modulePath, error) || !hosts[s].Create(error)) {
      return fail("side " + std::string(s == 0 ? "A" : "B") + " (" + sides[s].given + "): " + error);
    }
  }

  if (json) {
    Write("{\n  \"sides\": [");
    for (int s = 0; s < 2; ++s) {
      Write(std::string(s == 0 ? "" : ", ") + "{\"kind\": " + (sides[s].isConfig ? "\"config\"" : "\"library\"") +
            ", \"path\": " + JsonPath(sides[s].given) + "}");
    }
    Write("],\n  \"changes\": [");
  }
  uint64_t cases = 0;
  uint64_t changed = 0;
  uint64_t errors = 0;
  uint64_t kinds[kChangeKinds] = {};
  std::string line;
  CProgress progress("cases");
  for (uint64_t number = 1; ReadBatchLine(batch, line); progress.Step(number++)) {
    if (!BatchCase(line, number == 1)) continue;
    // ALGO_ID<TAB>RECORD, with an expected answer after another tab that
    // diff does not look at.
    const size_t tab = line.find('\t');
    const size_t end = tab == std::string::npos ? tab : line.find('\t', tab + 1);
    int32_t algoId = 0;
    error.clear();
    if (tab == std::string::npos || (end != std::string::npos && line.find('\t', end + 1) != std::string::npos)) {
      error = "expected ALGO_ID<TAB>RECORD or ALGO_ID<TAB>RECORD<TAB>EXPECTED";
    } else if (ParseAlgoId(line.substr(0, tab), algoId, error) &&
               (end == std::string::npos ? line.size() : end) - tab - 1 > kLongestRecord) {
      error = "record too long";
    }
    if (!error.empty()) {
      gate.Message(std::string(kToolName) + ": line " + std::to_string(number) + ": " + error + "\n");
      ++errors;
      continue;
    }
    const std::string record = line.substr(tab + 1, end == std::string::npos ? end : end - tab - 1);
    ++cases;
    const SAnswer a = Ask(hosts[0], algoId, record);
    const SAnswer b = Ask(hosts[1], algoId, record);
    if (a.Found() == b.Found() && a.text == b.text) continue;
    const EChange kind = !a.Found() ? kNoneToFound : b.Found() ? kFoundToOther : kFoundToNone;
    ++kinds[kind];
    ++changed;
    if (json) {
      Write(std::string(changed == 1 ? "\n" : ",\n") + "    {\"line\": " + std::to_string(number) +
            ", \"kind\": \"" + kChangeKeys[kind] + "\", \"a\": " + (a.Found() ? JsonString(a.text) : "null") +
            ", \"b\": " + (b.Found() ? JsonString(b.text) : "null") + "}");
    } else {
      Write("line " + std::to_string(number) + ": " + AnswerText(a) + " -> " + AnswerText(b) + "\n");
    }
  }
  if (json) {
    Write(std::string(changed == 0 ? "" : "\n  ") + "],\n  \"cases\": " + std::to_string(cases) +
          ",\n  \"unchanged\": " + std::to_string(cases - changed) + ",\n  \"changed\": " +
          std::to_string(changed) + ",\n  \"kinds\": {");
    for (int k = 0; k < kChangeKinds; ++k) {
      Write(std::string(k == 0 ? "" : ", ") + "\"" + kChangeKeys[k] + "\": " + std::to_string(kinds[k]));
    }
    Write("},\n  \"errors\": " + std::to_string(errors) + "\n}\n");
  } else {
    std::string out = "cases " + std::to_string(cases) + ", unchanged " + std::to_string(cases - changed) +
                      ", changed " + std::to_string(changed) + "\n";
    for (int k = 0; k < kChangeKinds; ++k) {
      const std::string words = kChangeWords[k];
      out += "  " + words + std::string(24 - words.size(), ' ') + std::to_string(kinds[k]) + "\n";
    }
    out += std::to_string(cases) + " cases, " + std::to_string(changed) + " changed\n";
    Write(out);
  }
  std::fflush(stdout);
  if (errors > 0) return 2;
  return changed > 0 ? 1 : 0;
}

}  // namespace tool
