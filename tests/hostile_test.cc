// Hostile host records, given to every algorithm the way a host gives them:
// through FindEcuVariant, with the record and the answer buffer each on the
// heap at exactly their declared sizes, so that the sanitizer build catches
// any byte read or written beyond them.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "interface/exports.h"
#include "interface/router.h"
#include "support/example_algorithms.h"
#include "support/loaded_module.h"
#include "support/temp_dir.h"
#include "support/trace_recorder.h"

using bqx::CRouter;

namespace {

// Ask fills the answer buffer with this byte before each call. It occurs in no expected answer and
// differs from the zero padding, so a buffer still full of it proves that the call wrote nothing.
constexpr char kFill = '#';

// What FindEcuVariant did with one request.
struct Reply {
  bool found = false;
  // This holds the value after the call, which goes in as the buffer size and may come back as the
  // answer's length, or as the length needed when the buffer is too small.
  int32_t outLen = 0;
  std::string out;  // the whole buffer after the call
};

// The five algorithms under the parameter names of the example configuration.
class HostileTest : public ::testing::Test {
 protected:
  // The router is one object for the whole process, so it is emptied before the example algorithms
  // go in. Otherwise, algorithms left by an earlier test would still be registered.
  void SetUp() override {
    CRouter& router = CRouter::GetInstance();
    router.Clear();
    AddExampleAlgorithms(router);
  }
  void TearDown() override { CRouter::GetInstance().Clear(); }

  // Hands the first len bytes of text to the algorithm; text lies on the heap
  // at exactly its size, the buffer at exactly outSize bytes filled with
  // kFill.
  Reply Ask(int32_t algoId, const std::string& text, int32_t len, int32_t outSize) {
    // The copy has no terminating zero, so code that treats the record as a C string and ignores
    // len reads past the allocation, and the sanitizer reports it.
    std::unique_ptr<char[]> record(new char[text.size()]);
    std::memcpy(record.get(), text.data(), text.size());
    // A zero or negative outSize gives an allocation of zero bytes, while the callee still
    // receives the original number through outLen.
    const size_t size = outSize > 0 ? static_cast<size_t>(outSize) : 0;
    std::unique_ptr<char[]> out(new char[size]);
    std::memset(out.get(), kFill, size);
    Reply reply;
    reply.outLen = outSize;
    reply.found = FindEcuVariant(algoId, record.get(), len, out.get(), &reply.outLen);
    // The whole buffer is copied, not just outLen bytes, so that the tests can also check what
    // lies behind the answer or after a refusal.
    reply.out.assign(out.get(), size);
    return reply;
  }

  TraceRecorder trace;
};

// A record: the identification parameters as name/value pairs, then the
// candidate groups, each already written as "id|name|M|..." without the
// separator in front.
std::string Record(const std::vector<std::pair<std::string, std::string>>& ident,
                   const std::vector<std::string>& groups) {
  // Both counts come from the vectors, but the groups go in unchecked, so a group may announce any
  // number of parameters. Record({}, {"5|X|0"}) gives "0|1|5|X|0": no identification parameters,
  // then one candidate with ID 5, name X and no expected parameters.
  std::string record = std::to_string(ident.size());
  for (const auto& [name, value] : ident) record += "|" + name + "|" + value;
  record += "|" + std::to_string(groups.size());
  for (const std::string& group : groups) record += "|" + group;
  return record;
}

// count candidates named C<i> that each expect name=<decoy value>, followed
// by the one candidate "777|LAST" that expects every pair of last.
std::string ManyCandidates(const std::vector<std::pair<std::string, std::string>>& ident, size_t count,
                           const std::vector<std::string>& decoyNames,
                           const std::vector<std::pair<std::string, std::string>>& last) {
  std::string record = std::to_string(ident.size());
  for (const auto& [name, value] : ident) record += "|" + name + "|" + value;
  // The extra one is the LAST candidate appended after the loop. Without it, the announced number
  // would not cover the only candidate that is meant to win.
  record += "|" + std::to_string(count + 1);
  // This is only a size hint that avoids repeated copying, and the string still grows if it falls
  // short. With the single name IsoCode, the longest decoy "|99999|C99999|1|IsoCode|decoy99999"
  // takes 34 bytes of the 40 reserved for it.
  record.reserve(count * (24 + 16 * decoyNames.size()));
  for (size_t i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    record += "|" + n + "|C" + n + "|" + std::to_string(decoyNames.size());
    // The values decoy0, decoy1 and so on match none of the identification values used by the
    // callers, so no decoy agrees on anything. With 100 000 decoys, ID 777 occurs twice, as
    // 777|C777 and 777|LAST, and the name tells the two apart.
    for (const std::string& name : decoyNames) record += "|" + name + "|decoy" + n;
  }
  record += "|777|LAST|" + std::to_string(last.size());
  for (const auto& [name, value] : last) record += "|" + name + "|" + value;
  return record;
}

// A text with the zero bytes of a literal, without its terminating one.
template <size_t N>
std::string Bytes(const char (&literal)[N]) {
  // The length is passed explicitly because building the string from the pointer alone would stop
  // at the first zero byte. N counts the terminator the compiler adds, hence N - 1. A zero
  // followed by a digit needs a split literal, as "\00" is a single octal escape.
  return std::string(literal, N - 1);
}

std::string Repeat(const std::string& piece, size_t times) {
  std::string all;
  all.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) all += piece;
  return all;
}

// Each table row is one request together with the full state expected afterwards: return value,
// length and every byte of the buffer. New rows need no code of their own.
TEST_F(HostileTest, EveryAlgorithmKeepsTheAnswerContractOnHostileRecords) {
  const std::pair<std::string, std::string> iso{"IsoCode", "4711"};
  const std::vector<std::pair<std::string, std::string>> versions = {
      {"DiagVersion", "12"}, {"SoftVersion1", "0405"}, {"SoftVersion2", "0007"}};
  const std::vector<std::pair<std::string, std::string>> diagMb = {{"DIAG", "0815"}, {"MB_NUMBER", "A2034401"}};
  const std::string longName(100000, 'n');
  const std::string longValue(100000, 'v');
  const std::string longAnswer = "5|" + longName;
  // This is 100 002 bytes, the name plus "5|". A buffer of exactly this size must be enough, since
  // the answer needs no room for a terminating zero. With 100 001 bytes the call must refuse,
  // leave the buffer alone and report 100 002.
  const int32_t longAnswerSize = static_cast<int32_t>(longAnswer.size());
  const std::string formats = "%s%n%x%ld\n%s";
  const std::string zeros(4096, '\0');

  // answer empty: no answer expected, out and *outLen untouched unless
  // outLenAfter says otherwise.
  struct Case {
    std::string what;
    int32_t algoId;
    std::string record;
    // Because -1 is taken as the mark for the whole record, a row that tests a negative length has
    // to use another value, such as INT32_MIN.
    int32_t len;  // -1: the whole record
    int32_t outSize;
    std::string answer;
    // Set this only where the length differs from the two defaults, which is when an answer exists
    // but does not fit. "-2147483648|X" takes 13 bytes, so with a buffer of 12 the call fails and
    // leaves 13 here.
    int32_t outLenAfter;  // -1: the answer's length, or outSize without one
  };
  // This record is built once because two rows send it, one to algorithm 1, which must find the
  // last candidate, and one to algorithm 2, which must give no answer.
  const std::string big = ManyCandidates({iso}, 100000, {"IsoCode"}, {iso});
  // The repeated pieces make records of several megabytes: 200 000 times 19 bytes is 3.8 million,
  // and 300 000 times 13 bytes is 3.9 million. Both sizes still fit the int32_t length that the
  // interface takes.
  const Case cases[] = {
      // Sizes.
      {"200 000 identification parameters before the ISO code (megabytes)", 1,
       "200001" + Repeat("|P|" + std::string(16, 'v'), 200000) + "|IsoCode|4711|1|7|F|1|IsoCode|4711", -1, 16, "7|F",
       -1},
      {"a candidate expecting 300 000 parameters (megabytes)", 11,
       Record({{"A", "1234567890"}}, {"9|SMALL|1|A|1234567890", "8|BIG|300000" + Repeat("|A|1234567890", 300000)}), -1,
       16, "8|BIG", -1},
      {"100 000 candidates, the last alone expecting the ISO code", 1, big, -1, 16, "777|LAST", -1},
      {"100 000 candidates for an algorithm that never answers", 2, big, -1, 16, "", -1},
      {"100 000 candidates, the last alone agreeing on all versions", 10,
       ManyCandidates(versions, 100000, {"DiagVersion"}, versions), -1, 16, "777|LAST", -1},
      {"100 000 candidates, the last alone agreeing on every parameter", 11,
       ManyCandidates({{"A", "1"}}, 100000, {"A"}, {{"A", "1"}}), -1, 16, "777|LAST", -1},
      {"100 000 candidates, the last alone with the right DIAG and MB number", 20,
       ManyCandidates(diagMb, 100000, {"DIAG", "MB_NUMBER"}, diagMb), -1, 16, "777|LAST", -1},
      {"a name of 100 000 bytes in a buffer that just holds the answer", 11, Record({}, {"5|" + longName + "|0"}), -1,
       longAnswerSize, longAnswer, -1},
      {"a name of 100 000 bytes in a buffer one byte too small", 11, Record({}, {"5|" + longName + "|0"}), -1,
       longAnswerSize - 1, "", longAnswerSize},
      {"a value of 100 000 bytes that agrees", 10,
       Record({{"DiagVersion", longValue}},
              {"3|OTHER|1|DiagVersion|" + longValue.substr(1), "4|LONG|1|DiagVersion|" + longValue}),
       -1, 16, "4|LONG", -1},
      // Texts that look like formats or lines.
      {"format directives and line feeds in names and values", 1,
       Record({{"IsoCode", formats}}, {"5|" + formats + "|1|IsoCode|" + formats}), -1, 64, "5|" + formats, -1},
      {"format directives in the configured names' place", 20, Record({{formats, "0815"}}, {"6|%n|1|DIAG|0815"}), -1,
       64, "6|%n", -1},
      // Zero bytes.
      {"a zero byte first", 11,
       Bytes("\0"
             "0|1|5|X|0"),
       -1, 16, "", -1},
      {"a zero byte ends the record before a better candidate", 11, Bytes("1|A|1|1|5|X|0\0|9|Z|1|A|1"), -1, 16, "5|X",
       -1},
      {"a zero byte as the last byte within len", 11, Bytes("0|1|5|X|0\0"), -1, 16, "5|X", -1},
      {"zero bytes only", 11, zeros, -1, 16, "", -1},
      // len shorter than the text: what follows must not count.
      {"len ends the record before a better candidate", 11, "1|A|1|1|5|X|0|9|Z|1|A|1", 13, 16, "5|X", -1},
      {"len ends the record inside a group", 11, "1|A|1|1|5|X|0|9|Z|1|A|1", 22, 16, "5|X", -1},
      {"len ends the record inside the first field", 11, "10|A|1|1|5|X|0", 1, 16, "", -1},
      {"len of one byte", 11, "|", -1, 16, "", -1},
      // Counts near the ends of the 32-bit range.
      {"2147483647 identification parameters announced", 11, "2147483647|A|1|1|5|X|0", -1, 16, "", -1},
      {"-2147483648 identification parameters announced", 11, "-2147483648|A|1|1|5|X|0", -1, 16, "", -1},
      {"2147483647 expected parameters announced", 11, "0|2|5|X|0|6|Y|2147483647|A|1", -1, 16, "5|X", -1},
      {"-2147483648 expected parameters announced", 11, "0|2|5|X|-2147483648|6|Y|1|A|1", -1, 16, "5|X", -1},
      {"the greatest ID", 11, "0|1|2147483647|X|0", -1, 16, "2147483647|X", -1},
      {"the least ID", 11, "0|1|-2147483648|X|0", -1, 16, "-2147483648|X", -1},
      {"the least ID in a buffer one byte too small", 11, "0|1|-2147483648|X|0", -1, 12, "", 13},
      {"len -2147483648", 11, "0|1|5|X|0", INT32_MIN, 16, "", -1},
      {"algorithm ID 2147483647", INT32_MAX, "0|1|5|X|0", -1, 16, "", -1},
      {"algorithm ID -2147483648", INT32_MIN, "0|1|5|X|0", -1, 16, "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    trace.Reset();
    const int32_t len = c.len == -1 ? static_cast<int32_t>(c.record.size()) : c.len;
    const Reply reply = Ask(c.algoId, c.record, len, c.outSize);
    // An explicit value wins, then an empty answer means that outSize must be unchanged, and
    // otherwise the answer's length is expected. For a buffer of 16, that is 8 for "777|LAST" and
    // 16 for no answer.
    const int32_t outLenAfter = c.outLenAfter != -1 ? c.outLenAfter
                                : c.answer.empty()  ? c.outSize
                                                    : static_cast<int32_t>(c.answer.size());
    EXPECT_EQ(reply.found, !c.answer.empty());
    EXPECT_EQ(reply.outLen, outLenAfter);
    if (reply.found) {
      std::string expected = c.answer;
      // A found answer must be followed by zeros up to the end of the buffer. "777|LAST" in 16
      // bytes is therefore compared as 8 characters and 8 zeros, and a leftover fill byte fails
      // the test.
      expected.resize(static_cast<size_t>(c.outSize), '\0');
      // The strings are compared inside EXPECT_TRUE, so a failure does not print two texts of up
      // to 100 002 bytes.
      EXPECT_TRUE(reply.out == expected) << "the buffer holds another answer";
    } else {
      // After a refusal every byte must still be the fill byte, including when the answer was
      // merely too long, so a partly copied answer fails here.
      EXPECT_EQ(reply.out, std::string(static_cast<size_t>(c.outSize), kFill));
    }
  }
}

TEST_F(HostileTest, TracesShowHostileTextsWholeAndAsWritten) {
  const std::string longValue(100000, 'v');
  const std::string formats = "%s%n%x%ld\n%s";
  const std::string record =
      Record({{"IsoCode", formats}, {"Long", longValue}}, {"5|" + formats + "|1|IsoCode|" + formats});
  // The answer is "5|" plus the 12 bytes of formats, 14 in all, so 64 bytes are ample and the
  // trace is that of a successful recognition.
  const Reply reply = Ask(1, record, static_cast<int32_t>(record.size()), 64);
  ASSERT_TRUE(reply.found);
  const std::vector<std::string>& m = trace.Messages();
  const std::vector<std::string> input = {"FindEcuVariant input:", record, "\n"};
  // This must stop the test when it fails, because the range m.begin() + 3 below would otherwise
  // run past the end of a shorter list.
  ASSERT_GE(m.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(m.begin(), m.begin() + 3), input);
  // Messages are compared as whole strings, so one that was cut, or whose directives were
  // expanded, does not count as found.
  auto has = [&m](const std::string& message) {
    for (const std::string& one : m) {
      if (one == message) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("Param 1  Name IsoCode Value " + formats + " \n"));
  EXPECT_TRUE(has("Param 2  Name Long Value " + longValue + " \n")) << "the long dump line is cut";
  EXPECT_TRUE(has("Id 5  Name " + formats + " \n"));
  // This differs from the message above only by a single blank after the ID. They are two separate
  // messages, and both must carry the name as written.
  EXPECT_TRUE(has("Id 5 Name " + formats + " \n"));
}

TEST_F(HostileTest, InputTraceStopsAtTheFirstZeroByteWithinLen) {
  // The record has 14 bytes: 9 of text, the zero byte and 4 more. All 14 are passed as len, yet
  // the traced text must end after the first 9.
  const std::string record = Bytes("0|1|5|X|0\0%n|9");
  Ask(11, record, static_cast<int32_t>(record.size()), 16);
  ASSERT_GE(trace.Messages().size(), 2u);
  EXPECT_EQ(trace.Messages()[1], "0|1|5|X|0");
}

void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
  // Binary mode writes the bytes unchanged. The stream closes when the function returns, so the
  // file is complete before the caller loads it.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TEST_F(HostileTest, ParameterNamesOfTenThousandBytesAreKeptWhole) {
  // Each name differs from the others, and from its own shortened form, only
  // in its last byte: a name cut anywhere would match the wrong parameter.
  const std::string stem(9999, 'n');
  // The stem has 9999 bytes, so each name has exactly 10 000. Cut by even one byte, all six would
  // become the same name.
  const std::string iso = stem + "I", diag = stem + "D", soft1 = stem + "1", soft2 = stem + "2";
  const std::string mbDiag = stem + "M", mbNumber = stem + "N";
  const std::string xml =
      "<BRUNDELQUAXITE><SHORT_NAME>S</SHORT_NAME><ALGORITHMS>"
      "<ALGORITHM><ID>1</ID><SHORT_NAME>F</SHORT_NAME><ISOCODE_NAME>" +
      iso +
      "</ISOCODE_NAME></ALGORITHM>"
      "<ALGORITHM><ID>10</ID><SHORT_NAME>R</SHORT_NAME><DIAGVERSION_NAME>" +
      diag + "</DIAGVERSION_NAME><SOFTVERSION1_NAME>" + soft1 + "</SOFTVERSION1_NAME><SOFTVERSION2_NAME>" + soft2 +
      "</SOFTVERSION2_NAME></ALGORITHM>"
      "<ALGORITHM><ID>20</ID><SHORT_NAME>M</SHORT_NAME><DIAG_NAME>" +
      mbDiag + "</DIAG_NAME><MB_NUMBER_NAME>" + mbNumber +
      "</MB_NUMBER_NAME></ALGORITHM>"
      "</ALGORITHMS></BRUNDELQUAXITE>";
  TempDir dir;
  const std::filesystem::path file = dir.Path() / "Brundelquaxite.xml";
  WriteFile(file, xml);
  CRouter& router = CRouter::GetInstance();
  // SetUp has already registered the example algorithms. They must go first, so that the count of
  // 3 and the answers below come from this XML alone.
  router.Clear();
  bqx::SAlgoObjects built = bqx::LoadConfigurationFile(file.string());
  router.TakeAll(built);
  ASSERT_EQ(router.Count(), 3u);

  auto has = [this](const std::string& message) {
    for (const std::string& one : trace.Messages()) {
      if (one == message) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("  ISOCODE_NAME: " + iso + "\n"));
  // The three version names share one message of more than 30 000 bytes, so a fixed-size line
  // buffer in the tracing would show up here.
  EXPECT_TRUE(
      has("  DIAGVERSION_NAME: " + diag + "  SOFTVERSION1_NAME: " + soft1 + "  SOFTVERSION2_NAME: " + soft2 + "\n"));
  EXPECT_TRUE(has("  DIAG_NAME: " + mbDiag + "  MB_NUMBER_NAME: " + mbNumber + "\n"));

  struct Case {
    const char* what;
    int32_t algoId;
    std::string record;
    std::string answer;
  };
  // The second row would get an answer if the configured name had lost its last byte. In the last
  // row only the third version agrees (3 and 3), while the first two are crossed (2 against 1, 1
  // against 2), so no answer may come. The names of algorithm 20 are checked only through the
  // trace above.
  const Case cases[] = {
      {"the ISO-code name", 1, Record({{iso, "4711"}}, {"5|ISO|1|" + iso + "|4711"}), "5|ISO"},
      {"the ISO-code name without its last byte", 1, Record({{stem, "4711"}}, {"5|ISO|1|" + stem + "|4711"}), ""},
      {"the three version names", 10,
       Record({{diag, "1"}, {soft1, "2"}, {soft2, "3"}},
              {"6|LOW|1|" + diag + "|1", "7|ALL|3|" + diag + "|1|" + soft1 + "|2|" + soft2 + "|3"}),
       "7|ALL"},
      {"the version names in each other's places", 10,
       Record({{soft1, "1"}, {diag, "2"}, {soft2, "3"}}, {"7|ALL|3|" + diag + "|1|" + soft1 + "|2|" + soft2 + "|3"}),
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Reply reply = Ask(c.algoId, c.record, static_cast<int32_t>(c.record.size()), 16);
    EXPECT_EQ(reply.found, !c.answer.empty());
    if (reply.found) {
      // Only the start of the 16-byte buffer is compared, because the padding is already covered
      // by the table test.
      EXPECT_EQ(reply.out.substr(0, c.answer.size()), c.answer);
    }
  }
}

// No fixture is needed, because the calls go through the functions of the loaded module and not
// through the router that the other tests fill.
TEST(HostileModuleTest, ModuleInAFolderWithAPathOfOverAThousandBytes) {
  // Nested folders whose names hold blanks and format directives too.
  TempDir base;
  // Each pass of the loop below adds 207 bytes, a separator and a name of 206, until the path
  // exceeds 1200. Single names stay below the usual limit of 255 bytes, and the whole path stays
  // below the 4096 of Linux.
  std::filesystem::path folder = base.Path();
  while (folder.string().size() <= 1200) folder /= std::string(200, 'd') + " %s %n";
  std::filesystem::create_directories(folder);
  const std::filesystem::path module = folder / "Brundelquaxite.so";
  std::filesystem::copy_file(BQX_MODULE_PATH, module);
  // The configuration must lie in the same folder as the module, since create is given no path and
  // must report 1 for having found it.
  std::filesystem::copy_file(std::string(BQX_SOURCE_DIR) + "/config/Brundelquaxite.xml", folder / "Brundelquaxite.xml");
  ASSERT_GT(module.string().size(), 1000u);

  LoadedModule loaded(module.string());
  ASSERT_TRUE(loaded.Ok()) << loaded.error;
  ASSERT_EQ(loaded.create(), 1) << "the configuration beside the module was not found";
  const std::string record = "0|1|40|DEFAULT|0";
  char out[16] = {};
  // On entry this is the buffer size, 16, and after success it is the answer's length, 10 for
  // "40|DEFAULT". The string below is built from that length and does not rely on a terminating
  // zero.
  int32_t outLen = sizeof out;
  EXPECT_TRUE(loaded.findEcuVariant(11, record.c_str(), static_cast<int32_t>(record.size()), out, &outLen));
  EXPECT_EQ(std::string(out, static_cast<size_t>(outLen)), "40|DEFAULT");
  loaded.destroy();
}

}  // namespace
