// ecu-identify: a host program on the command line. It loads the recognition
// module by path, looks up its three exports by name and asks it which ECU
// variant a host record describes, exactly as a diagnostic host does; its
// other commands report on the library's decisions. This file is the
// dispatcher: the command word, the global options and the tool's own help.
// Each command lies in a file of its own (commands.h).

#include <string>
#include <vector>

#include "analysis/module_loader.h"
#include "tools/cli.h"
#include "tools/commands.h"

#ifndef BQX_TOOL_VERSION
// The build may define this beforehand; the fallback keeps --version working in a build that does
// not.
#define BQX_TOOL_VERSION "unknown"
#endif
#ifndef BQX_TOOL_MODULE_DIR
// The path is relative to the program's own folder. It must expand to a string literal, because
// GlobalOptionsText joins it to the literals on either side.
#define BQX_TOOL_MODULE_DIR "../lib/brundelquaxite"
#endif

namespace tool {

// The global options, as every command's help lists them.
std::string GlobalOptionsText() {
  const std::string module = tool::ModuleFileName();
  return "Global options, before or after the command word:\n"
         "  --library PATH      the module (default: " BQX_TOOL_MODULE_DIR "/" +
         module +
         "\n"
         "                      from this program's folder, else " +
         module +
         " beside it)\n"
         "  --config FILE       the module with this configuration instead of the one\n"
         "                      beside it (a private copy of the module is loaded)\n"
         "  --trace             show the library's trace on standard error\n";
}

namespace {

// The commands, in the order the help lists them. The command word comes
// first, or after the global options; without one, identify runs.
const SCommand* const kCommands[] = {&kIdentifyCommand, &kExplainCommand, &kCheckConfigCommand, &kDiffCommand,
                                     &kLintCommand,     &kReportCommand,  &kFromTraceCommand};

// The last paragraph of the tool's "Exit status:", for every command.
const char* const kEveryCommandExitStatus =
    "2 a usage or loading error, a file that cannot be read, or a\n"
    "                failed write\n";

// A command word as the tool's help lines it up.
std::string Padded(std::string word) {
  word.resize(14, ' ');
  return word;
}

// Options that every command takes, before or after the command word.
bool IsGlobalOption(const std::string& arg, bool& takesNext) {
  // True only when the value is a separate argument: --config a.xml sets it, --config=a.xml does
  // not. It is written on every call, so callers need not reset it.
  takesNext = arg == "--library" || arg == "--config";
  return takesNext || arg == "--trace" || arg.rfind("--library=", 0) == 0 || arg.rfind("--config=", 0) == 0;
}

// A word that is meant as a command (known or not) rather than an algorithm
// ID: small letters and dashes, as every command is spelt. Any other word
// that is no number ("Fiat", "x1") is a wrong algorithm ID.
bool IsCommandWord(const std::string& arg) {
  // The first character has to be a letter, so -, --batch and a number are never taken for
  // commands and reach identify as its arguments.
  if (arg.empty() || arg[0] < 'a' || arg[0] > 'z') return false;
  for (char c : arg) {
    if (!((c >= 'a' && c <= 'z') || c == '-')) return false;
  }
  return true;
}

std::string ToolUsage() {
  const std::string name = kToolName;
  std::string text = "usage: " + name +
                     " [identify] [OPTIONS] ALGO_ID RECORD|-|--record-file FILE\n"
                     "       " +
                     name +
                     " [identify] [OPTIONS] [--json] --batch FILE|-\n"
                     "       " +
                     name +
                     " [GLOBAL OPTIONS] COMMAND [OPTIONS] ARGS...\n"
                     "       " +
                     name +
                     " COMMAND --help\n"
                     "       " +
                     name +
                     " --help | --version\n"
                     "\n"
                     "Commands:\n";
  for (const SCommand* command : kCommands) text += "  " + Padded(command->name) + command->summary + "\n";
  text += "\n" + GlobalOptionsText() +
          "  --                  ends the options; what follows is an argument\n"
          "  -h, --help          show this help (COMMAND --help: that command's)\n"
          "  --version           show the version\n"
          "\n"
          "Exit status:\n";
  for (const SCommand* command : kCommands) text += "  " + Padded(command->name) + command->exitStatus;
  return text + "  " + Padded("every command") + kEveryCommandExitStatus;
}

// The known command nearest to word, for "did you mean": null when none is
// near, at most two edits away and at most one edit for every three letters
// of the word ("abc" is no misspelt "diff", nor "fiat" "lint").
const char* NearestCommand(const std::string& word) {
  const char* nearest = nullptr;
  size_t best = 0;
  for (const SCommand* command : kCommands) {
    const size_t distance = EditDistance(word, command->name);
    if (nearest == nullptr || distance < best) {
      best = distance;
      nearest = command->name;
    }
  }
  return best <= 2 && best * 3 <= word.size() ? nearest : nullptr;
}

// The command that word names in capitals ("EXPLAIN", "Lint"), else null.
const SCommand* CommandInCapitals(const std::string& word) {
  std::string lower = word;
  for (char& c : lower) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  if (lower == word) return nullptr;
  for (const SCommand* command : kCommands) {
    if (lower == command->name) return command;
  }
  return nullptr;
}

int Run(const std::vector<std::string>& args) {
  // The command word: the first argument that is no global option or its
  // value.
  size_t word = 0;
  for (bool takesNext = false; word < args.size() && args[word] != "--" && IsGlobalOption(args[word], takesNext);
       ++word) {
    if (takesNext) ++word;
  }
  const SCommand* named = nullptr;
  if (word < args.size()) {
    for (const SCommand* command : kCommands) {
      if (args[word] == command->name) named = command;
    }
  }
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") {
      WriteOut(named != nullptr ? named->usage() : ToolUsage());
      return kExitOk;
    }
    if (arg == "--version") {
      WriteOut(std::string(kToolName) + " " + BQX_TOOL_VERSION + "\n");
      return kExitOk;
    }
  }
  if (named == nullptr && word < args.size()) {
    const std::string& given = args[word];
    if (const SCommand* command = CommandInCapitals(given)) {
      return UsageError("unknown command '" + given + "' (command words are lower case: " + command->name + ")");
    }
    if (IsCommandWord(given)) {
      const char* nearest = given == "help" ? "--help" : NearestCommand(given);
      return UsageError("unknown command '" + given + "'" +
                        (nearest != nullptr ? "; did you mean '" + std::string(nearest) + "'?" : std::string()));
    }
  }

  // The global options, wherever they stand before "--"; the rest is the
  // command's. diff takes --config and --library as its two sides.
  SGlobals globals;
  std::vector<std::string> rest;
  const char* help = named != nullptr && named != kCommands[0] ? named->name : nullptr;
  bool ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (named != nullptr && i == word) continue;
    bool takesNext = false;
    // A command with sides of its own takes --config and --library after its
    // word as sides; before it they are global.
    const bool side = named != nullptr && named->ownSides && i > word && arg != "--trace";
    if (ended || !IsGlobalOption(arg, takesNext) || side) {
      ended = ended || arg == "--";
      rest.push_back(arg);
      continue;
    }
    if (arg == "--trace") {
      globals.trace = true;
      continue;
    }
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    std::string value = equals != std::string::npos ? arg.substr(equals + 1) : i + 1 < args.size() ? args[++i] : "";
    if (value.empty()) return UsageError("option " + name + " needs a value", help);
    (name == "--library" ? globals.library : globals.config) = value;
  }
  return (named != nullptr ? named : kCommands[0])->run(globals, rest);
}

}  // namespace

int Main(const std::vector<std::string>& args) {
  try {
    const int status = Run(args);
    std::string reason;
    if (!OutputWritten(reason)) return Fail("write error: " + reason);
    return status;
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}
}  // namespace tool
