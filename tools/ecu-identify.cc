// ecu-identify: a host program on the command line. It loads the recognition
// module by path, looks up its three exports by name and asks it which ECU
// variant a host record describes, exactly as a diagnostic host does. It
// knows the library only through the public header.

#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "brundelquaxite.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/host.h"
#include "tools/module_loader.h"
#include "tools/options.h"

#ifndef BQX_TOOL_VERSION
#define BQX_TOOL_VERSION "unknown"
#endif
#ifndef BQX_TOOL_MODULE_DIR
#define BQX_TOOL_MODULE_DIR "../lib/brundelquaxite"
#endif

namespace {

using tool::ENumber;
using tool::kToolName;
using tool::ParseAlgoId;
using tool::ParseInt32;
using tool::ReadAll;
using tool::CHost;
using tool::SAnswer;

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
// The identify command

struct SOptions {
  std::string library;
  std::string recordFile;
  std::string batchFile;
  std::string bufferSizeText;
  bool trace = false;
  int32_t bufferSize = kDefaultBufferSize;
  std::vector<std::string> positional;
};

bool ParseIdentifyOptions(const std::vector<std::string>& args, SOptions& options, std::string& error) {
  const tool::SOption table[] = {
      {"--library", nullptr, &options.library},
      {"--record-file", nullptr, &options.recordFile},
      {"--batch", nullptr, &options.batchFile},
      {"--buffer-size", nullptr, &options.bufferSizeText},
      {"--trace", &options.trace, nullptr},
  };
  if (!tool::ParseOptions(args, table, options.positional, error)) return false;
  if (!options.bufferSizeText.empty() &&
      (ParseInt32(options.bufferSizeText, options.bufferSize) != ENumber::kOk || options.bufferSize < 1 ||
       options.bufferSize > kMaxBufferSize)) {
    error = "buffer size '" + options.bufferSizeText + "' is not a number from 1 to " + std::to_string(kMaxBufferSize);
    return false;
  }
  return true;
}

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

// The module by default: the installed layout first, then beside the tool.
bool DefaultModulePath(const CConsole& console, std::string& path) {
  std::string error;
  if (tool::FindDefaultModule(path, error)) return true;
  console.Error(error);
  return false;
}

std::string AnswerOrNone(const SAnswer& answer) { return answer.Found() ? answer.text : "-"; }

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
  bool usable = ParseIdentifyOptions(args, options, error);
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
  if (!usable) return tool::UsageError(error);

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
    if (!tool::ReadRecord(options.recordFile.empty() ? options.positional[1] : "", options.recordFile, input,
                          error)) {
      console.Error(error);
      return kExitError;
    }
  } else if (!ReadAll(options.batchFile, input, error)) {
    console.Error("cannot read batch file " + options.batchFile + ": " + error);
    return kExitError;
  }

  std::string modulePath = options.library;
  if (modulePath.empty() && !DefaultModulePath(console, modulePath)) return kExitError;
  CHost host;
  if (!host.Load(modulePath, error) || !host.Create(error)) {
    console.Error(error);
    return kExitError;
  }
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
    {"diff", tool::RunDiff},
    {"lint", tool::RunLint},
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
