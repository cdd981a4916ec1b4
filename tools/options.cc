#include "tools/options.h"

#include "tools/cli.h"

namespace tool {

bool IsOptionWord(const std::string& arg) {
  // "-3" stays an argument: a negative algorithm ID; any other dash and
  // character is an option, known or not.
  return arg.size() >= 2 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9');
}

bool ParseOptions(const std::vector<std::string>& args, const SOption* options, size_t count,
                  std::vector<std::string>& positional, std::string& error) {
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || !IsOptionWord(arg)) {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const SOption* option = nullptr;
    for (size_t k = 0; k < count && option == nullptr; ++k) {
      if (name == options[k].name) option = &options[k];
    }
    if (option == nullptr) {
      error = "unknown option '" + arg + "'";
      return false;
    }
    if (option->flag != nullptr) {
      if (equals != std::string::npos) {
        error = "option " + name + " takes no value";
        return false;
      }
      *option->flag = true;
      continue;
    }
    std::string value;
    if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    }
    if (value.empty()) {
      error = "option " + name + " needs a value";
      return false;
    }
    *option->value = value;
  }
  return true;
}

bool ReadRecord(const std::string& argument, const std::string& recordFile, std::string& record, std::string& error) {
  const std::string source = recordFile.empty() ? argument : recordFile;
  if (recordFile.empty() && source != "-") {
    record = source;
  } else {
    if (!CheckInputFile(source, "record file", kLongestLine, error)) return false;
    if (!ReadAll(source, record, error, kLongestLine)) {
      error = "cannot read record file " + (source == "-" ? std::string("(standard input)") : source) + ": " + error;
      return false;
    }
    if (!record.empty() && record.back() == '\n') {
      record.pop_back();
      if (!record.empty() && record.back() == '\r') record.pop_back();
    }
  }
  if (record.size() > kLongestLine) {
    error = "the record is longer than the limit of " + LimitText(kLongestLine);
    return false;
  }
  return true;
}

bool ReadSideOption(const std::vector<std::string>& args, size_t& i, SSideRequest& side, std::string& error) {
  const std::string& arg = args[i];
  for (const char* name : {"--config", "--library"}) {
    const std::string option = name;
    if (arg != option && arg.compare(0, option.size() + 1, option + "=") != 0) continue;
    side.kind = option == "--config" ? SSideRequest::kConfig : SSideRequest::kLibrary;
    std::string& value = side.given;
    value.clear();
    if (arg == option) {
      if (i + 1 < args.size()) value = args[++i];
    } else {
      value = arg.substr(option.size() + 1);
    }
    if (value.empty()) error = "option " + option + " needs a value";
    return true;
  }
  return false;
}

}  // namespace tool
