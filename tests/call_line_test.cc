#include <gtest/gtest.h>
#include <stdlib.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/loaded_module.h"
#include "support/temp_dir.h"

// BQX_TRACE_CALLS=1 ends the trace of every FindEcuVariant with one line of
// what the host passed and got back; read, as BQX_TRACE is, as the module
// loads and at every Create. The built module is loaded by path, its trace
// sent to a file.
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void SetVariable(const char* name, const char* value) {
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
}

// Restores an environment variable as the test found it.
class KeptVariable {
 public:
  explicit KeptVariable(const char* name) : name(name) {
    const char* value = getenv(name);
    had = value != nullptr;
    if (had) before = value;
  }
  ~KeptVariable() { SetVariable(name, had ? before.c_str() : nullptr); }
  KeptVariable(const KeptVariable&) = delete;
  KeptVariable& operator=(const KeptVariable&) = delete;

 private:
  const char* name;
  bool had = false;
  std::string before;
};

// One call as a host makes it, and the line its trace must end with.
struct Call {
  const char* what;
  int32_t algoId;
  const char* record;  // null: no record
  int32_t len;         // -1: the record's length
  int32_t outSize;     // the buffer's size; 0 with nullOut: no buffer
  bool nullOut;
  bool nullOutLen;
  int32_t outLen;  // the value at outLen on entry
  bool result;
  const char* line;
};

const char kFound[] = "1|IsoCode|ABC|2|7|ECU_A|1|IsoCode|ABC|8|ECU_B|1|IsoCode|XYZ";

const Call kCalls[] = {
    {"found", 1, kFound, -1, 64, false, false, 64, true,
     "FindEcuVariant call: algoId 1 outLen 64 answerLen 7 result 1\n"},
    {"found, the buffer exactly the answer's size", 1, kFound, -1, 7, false, false, 7, true,
     "FindEcuVariant call: algoId 1 outLen 7 answerLen 7 result 1\n"},
    {"not found", 1, "1|IsoCode|QQQ|1|7|ECU_A|1|IsoCode|ABC", -1, 64, false, false, 64, false,
     "FindEcuVariant call: algoId 1 outLen 64 answerLen 64 result 0\n"},
    {"found, the buffer too small", 1, kFound, -1, 2, false, false, 2, false,
     "FindEcuVariant call: algoId 1 outLen 2 answerLen 7 result 0\n"},
    {"a record that does not parse", 1, "1|IsoCode", -1, 64, false, false, 64, false,
     "FindEcuVariant call: algoId 1 outLen 64 answerLen 64 result 0\n"},
    {"an unconfigured ID", 3, kFound, -1, 64, false, false, 64, false,
     "FindEcuVariant call: algoId 3 outLen 64 answerLen 64 result 0\n"},
    {"a negative ID", -5, kFound, -1, 64, false, false, 64, false,
     "FindEcuVariant call: algoId -5 outLen 64 answerLen 64 result 0\n"},
    {"the largest ID", INT32_MAX, kFound, -1, 64, false, false, 64, false,
     "FindEcuVariant call: algoId 2147483647 outLen 64 answerLen 64 result 0\n"},
    {"no buffer", 1, kFound, -1, 0, true, false, 64, false,
     "FindEcuVariant call: algoId 1 outLen 64 answerLen 64 result 0\n"},
    {"no outLen", 1, kFound, -1, 64, false, true, 0, false,
     "FindEcuVariant call: algoId 1 outLen 0 answerLen 0 result 0\n"},
    {"a buffer size of 0", 1, kFound, -1, 64, false, false, 0, false,
     "FindEcuVariant call: algoId 1 outLen 0 answerLen 0 result 0\n"},
    {"a negative buffer size", 1, kFound, -1, 64, false, false, -1, false,
     "FindEcuVariant call: algoId 1 outLen -1 answerLen -1 result 0\n"},
    {"a record length of 0", 1, kFound, 0, 64, false, false, 64, false,
     "FindEcuVariant call: algoId 1 outLen 64 answerLen 64 result 0\n"},
    {"no record", 1, nullptr, 5, 64, false, false, 64, false,
     "FindEcuVariant call: algoId 1 outLen 64 answerLen 64 result 0\n"},
};

// A copy of the built module with one Fiat entry (ID 1) beside it, and the
// trace file it writes to.
class CallLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(BQX_MODULE_PATH, module);
    std::ofstream(dir.Path() / "Brundelquaxite.xml")
        << "<BRUNDELQUAXITE><SHORT_NAME>S</SHORT_NAME><ALGORITHMS><ALGORITHM><ID>1</ID>"
           "<SHORT_NAME>Fiat</SHORT_NAME><ISOCODE_NAME>IsoCode</ISOCODE_NAME></ALGORITHM>"
           "</ALGORITHMS></BRUNDELQUAXITE>";
    setenv("BQX_TRACE", trace.c_str(), 1);
  }

  // Makes the call and returns what it added to the trace file.
  std::string Traced(const LoadedModule& loaded, const Call& call) {
    const std::string before = ReadAll(trace);
    std::vector<char> out(call.outSize > 0 ? static_cast<size_t>(call.outSize) : 1, 'o');
    int32_t outLen = call.outLen;
    const int32_t len = call.len >= 0 ? call.len : static_cast<int32_t>(std::char_traits<char>::length(call.record));
    const bool result = loaded.findEcuVariant(call.algoId, call.record, len, call.nullOut ? nullptr : out.data(),
                                              call.nullOutLen ? nullptr : &outLen);
    EXPECT_EQ(result, call.result);
    const std::string after = ReadAll(trace);
    EXPECT_EQ(after.compare(0, before.size(), before), 0) << "the trace file was not appended to";
    return after.size() > before.size() ? after.substr(before.size()) : std::string();
  }

  KeptVariable keepTrace{"BQX_TRACE"};
  KeptVariable keepCalls{"BQX_TRACE_CALLS"};
  TempDir dir;
  const fs::path module = dir.Path() / "Brundelquaxite.so";
  const fs::path trace = dir.Path() / "trace.log";
};

// The last line of text, with its line feed; "" when text does not end one.
std::string LastLine(const std::string& text) {
  if (text.empty() || text.back() != '\n') return std::string();
  const size_t start = text.rfind('\n', text.size() - 2);
  return text.substr(start == std::string::npos ? 0 : start + 1);
}

TEST_F(CallLineTest, EveryLookupEndsItsTraceWithTheCallLineAndOnlyThat) {
  setenv("BQX_TRACE_CALLS", "1", 1);
  LoadedModule loaded(module.string());
  ASSERT_TRUE(loaded.Ok()) << loaded.error;

  // Read as the module loads: a lookup before any Create has the line.
  const Call unconfigured = {"before Create", 1, kFound, -1, 64, false, false, 64, false, nullptr};
  EXPECT_EQ(Traced(loaded, unconfigured), "FindEcuVariant input:" + std::string(kFound) +
                                              "\nFindEcuVariant call: algoId 1 outLen 64 answerLen 64 result 0\n");

  ASSERT_EQ(loaded.create(), 1);
  std::vector<std::string> withLine;
  for (const Call& call : kCalls) {
    SCOPED_TRACE(call.what);
    const std::string text = Traced(loaded, call);
    EXPECT_EQ(text.rfind("FindEcuVariant input:", 0), 0u) << text;
    EXPECT_EQ(LastLine(text), call.line) << text;
    // One such line, as one message at the end of the call's trace.
    EXPECT_EQ(text.find("FindEcuVariant call:"), text.size() - std::strlen(call.line)) << text;
    withLine.push_back(text);
  }

  // Any other value, read at the next Create, turns the line off: each trace
  // is then the same call's trace without its last line.
  const char* const kOff[] = {nullptr, "", "0", "yes", "true", " 1", "1 ", "11", "01"};
  for (const char* value : kOff) {
    SCOPED_TRACE(value == nullptr ? std::string("unset") : "\"" + std::string(value) + "\"");
    SetVariable("BQX_TRACE_CALLS", value);
    loaded.destroy();
    ASSERT_EQ(loaded.create(), 1);
    for (size_t i = 0; i < std::size(kCalls); ++i) {
      SCOPED_TRACE(kCalls[i].what);
      EXPECT_EQ(Traced(loaded, kCalls[i]) + kCalls[i].line, withLine[i]);
    }
  }

  // And "1" at a Create turns it on again.
  setenv("BQX_TRACE_CALLS", "1", 1);
  loaded.destroy();
  ASSERT_EQ(loaded.create(), 1);
  EXPECT_EQ(Traced(loaded, kCalls[3]), withLine[3]);

  // Without a trace there is no line either.
  unsetenv("BQX_TRACE");
  loaded.destroy();
  ASSERT_EQ(loaded.create(), 1);
  EXPECT_EQ(Traced(loaded, kCalls[0]), "");
  loaded.destroy();
}

}  // namespace
