#ifndef BQX_TOOLS_JSON_WRITER_H
#define BQX_TOOLS_JSON_WRITER_H

#include <cstdint>
#include <string>
#include <vector>

namespace tool {

// text as a JSON string, quotes included. Bytes above 127 are the host's
// 8-bit code page; JSON shows them as the code points of the same value, so
// the output is plain ASCII and reads back as Latin-1.
std::string JsonString(const std::string& text);

// A path as a JSON string. Paths are UTF-8 on Windows, and usually elsewhere:
// one that is well-formed UTF-8 shows its characters' code points (beyond
// U+FFFF as a surrogate pair); any other is shown byte by byte, as JsonString
// shows text.
std::string JsonPath(const std::string& path);

// Writes one JSON document, placing the commas and the layout itself. A
// container opened with kLines puts each member on a line of its own,
// indented by its depth; kInline keeps its members on one line after ", ".
// Inside an object each value follows Key.
class CJsonWriter {
 public:
  enum ELayout { kInline, kLines };

  CJsonWriter& BeginObject(ELayout layout = kInline) { return Open('{', layout); }
  CJsonWriter& EndObject() { return Close('}'); }
  CJsonWriter& BeginArray(ELayout layout = kInline) { return Open('[', layout); }
  CJsonWriter& EndArray() { return Close(']'); }

  CJsonWriter& Key(const char* name);
  CJsonWriter& String(const std::string& text) { return Value(JsonString(text)); }
  CJsonWriter& Path(const std::string& path) { return Value(JsonPath(path)); }
  CJsonWriter& Number(int64_t number) { return Value(std::to_string(number)); }
  CJsonWriter& Bool(bool value) { return Value(value ? "true" : "false"); }
  CJsonWriter& Null() { return Value("null"); }
  // A string, or null when there is none.
  CJsonWriter& StringOrNull(bool present, const std::string& text) { return present ? String(text) : Null(); }

  // The document, with a line end after it.
  std::string Text() const { return out + "\n"; }

 private:
  struct SLevel {
    ELayout layout;
    bool empty;
  };
  CJsonWriter& Open(char bracket, ELayout layout);
  CJsonWriter& Close(char bracket);
  CJsonWriter& Value(const std::string& text);
  // The separator before a member of the innermost container.
  void Separate();

  std::string out;
  std::vector<SLevel> levels;
  bool afterKey = false;
};

}  // namespace tool

#endif  // BQX_TOOLS_JSON_WRITER_H
