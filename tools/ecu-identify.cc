// ecu-identify: a host program on the command line. It loads the recognition
// module by path, looks up its three exports by name and asks it which ECU
// variant a host record describes, exactly as a diagnostic host does. It
// knows the library only through the public header.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "brundelquaxite.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/module_loader.h"

#ifndef BQX_TOOL_VERSION
#define BQX_TOOL_VERSION "unknown"
#endif
#ifndef BQX_TOOL_MODULE_DIR
#define BQX_TOOL_MODULE_DIR "../lib/brundelquaxite"
#endif

namespace {

namespace fs = std::filesystem;

using tool::ENumber;
using tool::kToolName;
using tool::ParseAlgoId;
using tool::ParseInt32;
using tool::ReadAll;

enum EExitStatus : int {
  kExitFound = 0,     // a variant was found; in a batch: no case failed
  kExitNotFound = 1,  // no variant; in a batch: a case failed
  kExitError = 2,     // usage or loading error
};

constexpr int32_t kDefaultBufferSize = 256;
constexpr int32_t kMaxBufferSize = 1 << 20;

// Where the tool's own messages go; the library's trace is kept apart.
class CConsole {
 public:
  explicit CConsole(const tool::CTraceGate& gate) : gate(gate) {}

  void Error(const std::string& text) const { gate.Message(std::string(kToolName) + ": " + text + "\n"); }
  void Out(const std::string& text) const {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }

 private:
  const tool::CTraceGate& gate;
};

// ---------------------------------------------------------------------------
// Text helpers

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// ---------------------------------------------------------------------------
// The module as a host sees it

struct SAnswer {
  enum EKind { kFound, kNone, kTooSmall } kind = kNone;
  std::string text;    // the answer, when found
  int32_t needed = 0;  // the answer's length, when it did not fit
};

class CHost {
 public:
  explicit CHost(const CConsole& console) : console(console) {}
  ~CHost() {
    if (created) destroy();
  }
  CHost(const CHost&) = delete;
  CHost& operator=(const CHost&) = delete;

  // Loads the module and finds its exports; says why on failure.
  bool Load(const std::string& path) {
    modulePath = path;
    std::string reason;
    if (!module.Open(path, reason)) {
      console.Error("cannot load module " + path + ": " + reason);
      return false;
    }
    return Export(BQX_CREATE_NAME, create) && Export(BQX_FIND_ECU_VARIANT_NAME, findEcuVariant) &&
           Export(BQX_DESTROY_NAME, destroy);
  }

  // Runs Create; when it configures nothing, says which configuration file
  // the module looked for.
  bool Create() {
    created = true;
    if (create() != 0) return true;
    const std::string config = ConfigurationPath();
    const fs::path file = fs::u8path(config);
    std::error_code error;
    std::string why = " holds no usable algorithm entry";
    if (!fs::exists(file, error)) {
      console.Error("no algorithm configured: configuration file " + config + " not found");
      return false;
    }
    if (std::FILE* opened = tool::OpenInputFile(config)) {
      std::fclose(opened);
      if (fs::is_regular_file(file, error) && fs::file_size(file, error) == 0) why = " is empty";
    } else {
      why = " cannot be read: " + std::string(std::strerror(errno));
    }
    console.Error("no algorithm configured: " + config + why);
    return false;
  }

  SAnswer Identify(int32_t algoId, const std::string& record, int32_t bufferSize) const {
    std::vector<char> buffer(static_cast<size_t>(bufferSize), '\0');
    int32_t outLen = bufferSize;
    SAnswer answer;
    const bool found = findEcuVariant(algoId, record.data(), static_cast<int32_t>(record.size()),
                                      buffer.data(), &outLen);
    if (found) {
      answer.kind = SAnswer::kFound;
      const int32_t shown = outLen < 0 ? 0 : (outLen > bufferSize ? bufferSize : outLen);
      answer.text.assign(buffer.data(), static_cast<size_t>(shown));
    } else if (outLen != bufferSize) {
      // A candidate was chosen, but its answer did not fit; outLen says how
      // much room it needs.
      answer.kind = SAnswer::kTooSmall;
      answer.needed = outLen;
    }
    return answer;
  }

 private:
  template <typename Fn>
  bool Export(const char* name, Fn& fn) {
    void* address = module.Symbol(name);
    if (address == nullptr) {
      console.Error("module " + modulePath + " does not export " + name);
      return false;
    }
    fn = reinterpret_cast<Fn>(address);
    return true;
  }

  // The module reads its configuration from the folder of its own file.
  std::string ConfigurationPath() const {
    std::error_code error;
    fs::path file = fs::weakly_canonical(fs::absolute(fs::u8path(modulePath), error), error);
    if (error) file = fs::u8path(modulePath);
    return (file.parent_path() / BQX_CONFIGURATION_FILE_NAME).u8string();
  }

  const CConsole& console;
  tool::CModule module;
  std::string modulePath;
  bool created = false;
  BqxCreateFn create = nullptr;
  BqxFindEcuVariantFn findEcuVariant = nullptr;
  BqxDestroyFn destroy = nullptr;
};

// ---------------------------------------------------------------------------
// The identify command

struct SOptions {
  std::string library;
  std::string recordFile;
  std::string batchFile;
  bool trace = false;
  int32_t bufferSize = kDefaultBufferSize;
  std::vector<std::string> positional;
};

void PrintUsage() {
  const std::string name = kToolName;
  const std::string module = tool::ModuleFileName();
  const std::string text =
      "usage: " + name + " [OPTIONS] ALGO_ID RECORD\n"
      "       " + name + " [OPTIONS] ALGO_ID -                  record from standard input\n"
      "       " + name + " [OPTIONS] ALGO_ID --record-file FILE record from FILE\n"
      "       " + name + " [OPTIONS] --batch FILE|-\n"
      "       " + name + " --help | --version\n"
      "\n"
      "Loads the recognition module as a diagnostic host does, asks it which ECU\n"
      "variant the host record describes and prints the answer ID|name.\n"
      "A record read from a file or standard input loses one trailing line feed.\n"
      "\n"
      "Options:\n"
      "  --library PATH      the module to load (default: " BQX_TOOL_MODULE_DIR "/" + module + "\n"
      "                      from this program's folder, else " + module + " beside it)\n"
      "  --record-file FILE  read the record from FILE\n"
      "  --batch FILE|-      run one case a line: ALGO_ID<TAB>RECORD, or\n"
      "                      ALGO_ID<TAB>RECORD<TAB>EXPECTED with EXPECTED the answer\n"
      "                      or - for no variant; blank lines and lines starting\n"
      "                      with # are skipped\n"
      "  --trace             show the library's trace on standard error\n"
      "  --buffer-size N     size of the answer buffer in bytes (default " +
      std::to_string(kDefaultBufferSize) + ")\n"
      "  --help              show this help\n"
      "  --version           show the version\n"
      "\n"
      "Exit status: 0 a variant was found (batch: no case failed), 1 no variant\n"
      "(batch: a case failed), 2 usage or loading error.\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
}

// Options take their value as the next argument or after "=". "--" ends the
// options; a lone "-" is an argument (standard input).
bool ParseOptions(const std::vector<std::string>& args, SOptions& options, std::string& error) {
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-' || (arg[1] != '-' && (arg[1] < 'a' || arg[1] > 'z'))) {
      // "-3" stays an argument: a negative algorithm ID.
      options.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = arg;
    std::string value;
    bool hasValue = false;
    const size_t equals = arg.find('=');
    if (equals != std::string::npos) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
      hasValue = true;
    }
    if (name == "--trace" && !hasValue) {
      options.trace = true;
      continue;
    }
    std::string* target = nullptr;
    if (name == "--library") target = &options.library;
    if (name == "--record-file") target = &options.recordFile;
    if (name == "--batch") target = &options.batchFile;
    if (target == nullptr && name != "--buffer-size") {
      error = "unknown option '" + arg + "'";
      return false;
    }
    if (!hasValue) {
      if (i + 1 == args.size()) {
        error = "option " + name + " needs a value";
        return false;
      }
      value = args[++i];
    }
    if (target != nullptr) {
      if (value.empty()) {
        error = "option " + name + " needs a value";
        return false;
      }
      *target = value;
      continue;
    }
    if (ParseInt32(value, options.bufferSize) != ENumber::kOk || options.bufferSize < 1 ||
        options.bufferSize > kMaxBufferSize) {
      error = "buffer size '" + value + "' is not a number from 1 to " + std::to_string(kMaxBufferSize);
      return false;
    }
  }
  return true;
}

// The module by default: the installed layout first, then beside the tool.
bool DefaultModulePath(const CConsole& console, std::string& path) {
  std::string error;
  if (tool::FindDefaultModule(path, error)) return true;
  console.Error(error);
  return false;
}

std::string AnswerOrNone(const SAnswer& answer) { return answer.kind == SAnswer::kFound ? answer.text : "-"; }

std::string TooSmallText(const SAnswer& answer, int32_t bufferSize) {
  return "the answer needs " + std::to_string(answer.needed) + " bytes but the buffer holds " +
         std::to_string(bufferSize);
}

int RunSingle(const CConsole& console, CHost& host, int32_t algoId, const std::string& record,
              int32_t bufferSize) {
  const SAnswer answer = host.Identify(algoId, record, bufferSize);
  switch (answer.kind) {
    case SAnswer::kFound:
      console.Out(answer.text + "\n");
      return kExitFound;
    case SAnswer::kNone:
      console.Error("no variant found for algorithm ID " + std::to_string(algoId));
      return kExitNotFound;
    case SAnswer::kTooSmall:
      console.Error(TooSmallText(answer, bufferSize) + "; use --buffer-size " + std::to_string(answer.needed));
      return kExitError;
  }
  return kExitError;
}

// One case a line. A case with an expected answer passes or fails; a case
// without one prints a line that, read back as a batch, expects the answer
// just given. A line that cannot be run fails.
int RunBatch(const CConsole& console, CHost& host, const std::string& content, int32_t bufferSize) {
  std::vector<std::string> lines = Split(content, '\n');
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  int passed = 0;
  int failed = 0;
  for (size_t index = 0; index < lines.size(); ++index) {
    std::string line = lines[index];
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::string where = "line " + std::to_string(index + 1) + ": ";
    const std::vector<std::string> fields = Split(line, '\t');
    int32_t algoId = 0;
    std::string error;
    if (fields.size() < 2 || fields.size() > 3) {
      error = "expected ALGO_ID<TAB>RECORD or ALGO_ID<TAB>RECORD<TAB>EXPECTED, found " +
              std::to_string(fields.size()) + (fields.size() == 1 ? " field" : " fields");
    } else if (ParseAlgoId(fields[0], algoId, error) &&
               fields[1].size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
      error = "record too long";
    }
    if (error.empty()) {
      const SAnswer answer = host.Identify(algoId, fields[1], bufferSize);
      if (answer.kind == SAnswer::kTooSmall) {
        error = TooSmallText(answer, bufferSize);
      } else if (fields.size() == 2) {
        console.Out(fields[0] + "\t" + fields[1] + "\t" + AnswerOrNone(answer) + "\n");
        continue;
      } else if (AnswerOrNone(answer) == fields[2]) {
        console.Out("pass " + where + AnswerOrNone(answer) + "\n");
        ++passed;
        continue;
      } else {
        error = "expected " + fields[2] + ", got " + AnswerOrNone(answer);
      }
    }
    console.Out("FAIL " + where + error + "\n");
    ++failed;
  }
  if (passed + failed > 0) {
    console.Out(std::to_string(passed) + " passed, " + std::to_string(failed) + " failed\n");
  }
  return failed > 0 ? kExitNotFound : kExitFound;
}

int RunIdentify(const std::vector<std::string>& args) {
  SOptions options;
  std::string error;
  bool usable = ParseOptions(args, options, error);
  const bool batch = !options.batchFile.empty();
  if (usable) {
    if (batch && (!options.positional.empty() || !options.recordFile.empty())) {
      error = "--batch takes no ALGO_ID, RECORD or --record-file";
      usable = false;
    } else if (!batch && options.positional.empty()) {
      error = "missing ALGO_ID and RECORD";
      usable = false;
    } else if (!batch && !options.recordFile.empty() && options.positional.size() != 1) {
      error = "--record-file takes the place of RECORD; give ALGO_ID only";
      usable = false;
    } else if (!batch && options.recordFile.empty() && options.positional.size() != 2) {
      error = options.positional.size() == 1 ? "missing RECORD (or - for standard input)"
                                             : "too many arguments";
      usable = false;
    }
  }
  if (!usable) {
    std::fprintf(stderr, "%s: %s\ntry '%s --help'\n", kToolName, error.c_str(), kToolName);
    return kExitError;
  }

  tool::UseBinaryStandardStreams();
  tool::CTraceGate gate(options.trace);
  CConsole console(gate);

  // Every argument is checked before the module is touched.
  int32_t algoId = 0;
  std::string input;
  if (!batch) {
    if (!ParseAlgoId(options.positional[0], algoId, error)) {
      console.Error(error);
      return kExitError;
    }
    const std::string source = options.recordFile.empty() ? options.positional[1] : options.recordFile;
    if (options.recordFile.empty() && source != "-") {
      input = source;
    } else {
      if (!ReadAll(source, input, error)) {
        console.Error("cannot read record file " + source + ": " + error);
        return kExitError;
      }
      if (!input.empty() && input.back() == '\n') input.pop_back();
    }
    if (input.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
      console.Error("record too long");
      return kExitError;
    }
  } else if (!ReadAll(options.batchFile, input, error)) {
    console.Error("cannot read batch file " + options.batchFile + ": " + error);
    return kExitError;
  }

  std::string modulePath = options.library;
  if (modulePath.empty() && !DefaultModulePath(console, modulePath)) return kExitError;
  CHost host(console);
  if (!host.Load(modulePath) || !host.Create()) return kExitError;
  return batch ? RunBatch(console, host, input, options.bufferSize)
               : RunSingle(console, host, algoId, input, options.bufferSize);
}

// The first argument may name a command; without one, identify runs.
struct SCommand {
  const char* name;
  int (*run)(const std::vector<std::string>& args);
};

const SCommand kCommands[] = {
    {"identify", RunIdentify},
    {"explain", tool::RunExplain},
    {"check-config", tool::RunCheckConfig},
};

int Run(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") {
      PrintUsage();
      return kExitFound;
    }
    if (arg == "--version") {
      std::printf("%s %s\n", kToolName, BQX_TOOL_VERSION);
      return kExitFound;
    }
  }
  if (!args.empty()) {
    for (const SCommand& command : kCommands) {
      if (args[0] == command.name) return command.run(std::vector<std::string>(args.begin() + 1, args.end()));
    }
  }
  return RunIdentify(args);
}

}  // namespace

int tool::Main(const std::vector<std::string>& args) {
  try {
    return Run(args);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", kToolName, e.what());
    return kExitError;
  }
}
