#ifndef BQX_TOOLS_TESTS_TOOL_CASES_H
#define BQX_TOOLS_TESTS_TOOL_CASES_H

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

// The tool's cases of tools/tests/tool_cases.tsv (the file says its format).
struct SToolCase {
  std::string name;
  std::string tool;  // installed, alone or folder
  int status = 0;
  std::string out;
  std::string err;
  std::string input;
  std::vector<std::string> args;
};

inline std::string UnescapeCaseField(const std::string& field) {
  std::string text;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\' || i + 1 == field.size()) {
      text += field[i];
      continue;
    }
    const char next = field[++i];
    const auto hex = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
    if (next == 'x' && i + 2 < field.size() && hex(field[i + 1]) >= 0 && hex(field[i + 2]) >= 0) {
      text += static_cast<char>(hex(field[i + 1]) * 16 + hex(field[i + 2]));
      i += 2;
      continue;
    }
    text += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
  }
  return text;
}

// Every case of the file, its fields unescaped; words in braces are left for
// the runner.
inline std::vector<SToolCase> ReadToolCases(const std::string& path) {
  std::vector<SToolCase> cases;
  std::ifstream file(path, std::ios::binary);
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t')) fields.push_back(UnescapeCaseField(field));
    if (!line.empty() && line.back() == '\t') fields.push_back("");
    if (fields.size() < 6) continue;
    SToolCase c;
    c.name = fields[0];
    c.tool = fields[1];
    c.status = std::stoi(fields[2]);
    c.out = fields[3];
    c.err = fields[4];
    c.input = fields[5];
    c.args.assign(fields.begin() + 6, fields.end());
    cases.push_back(c);
  }
  return cases;
}

// text with every {word} of words replaced.
inline std::string FillIn(std::string text, const std::map<std::string, std::string>& words) {
  for (const auto& word : words) {
    const std::string key = "{" + word.first + "}";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + word.second.size())) {
      text.replace(at, key.size(), word.second);
    }
  }
  return text;
}

// Whether text matches want: "" nothing at all, "=TEXT" exactly TEXT, "*TEXT"
// TEXT anywhere, otherwise text starting with want.
inline bool MatchesCasePattern(const std::string& text, const std::string& want) {
  if (want.empty()) return text.empty();
  if (want[0] == '=') return text == want.substr(1);
  if (want[0] == '*') return text.find(want.substr(1)) != std::string::npos;
  return text.compare(0, want.size(), want) == 0;
}

#endif  // BQX_TOOLS_TESTS_TOOL_CASES_H
