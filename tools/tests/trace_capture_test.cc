// Reading captures of the library's trace: the file BQX_TRACE names, written
// by the built module itself, and the same capture rewritten in the forms a
// debug-output viewer saves.
#include "analysis/trace_capture.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tools/tests/field_capture.h"

namespace fs = std::filesystem;
using tool::ECaptureForm;
using tool::ReadCapture;
using tool::SCapture;
using tool::SCaptureCall;

namespace {

// A record whose candidate's name is long enough that its dump lines are cut
// by a viewer.
std::string LongNameRecord() { return "1|IsoCode|4711|1|7|" + std::string(9000, 'N') + "|1|IsoCode|4711"; }

// The records the module is asked about, by ID, in order; a line feed inside
// one is a record of its own run.
struct SAsked {
  int id;
  std::string record;
};

std::vector<SAsked> Asked() {
  return {
      {1, "1|IsoCode|4711|2|7|ECU_A|1|IsoCode|4711|9|ECU_B|1|IsoCode|4712"},
      {2, "1|IsoCode|4711|1|7|ECU_A|1|IsoCode|4711"},
      {10,
       "3|DiagVersion|44|SoftVersion1|0A12|SoftVersion2|B7|2|31|R_FULL|3|DiagVersion|44|SoftVersion1|0A12|"
       "SoftVersion2|B7|32|R_DIAG|1|DiagVersion|44"},
      {11, "2|A|1|B|2|2|41|P_A|1|A|1|40|P_AB|2|A|1|B|2"},
      {20, "2|DIAG|0x4021|MB_NUMBER|2129007700|1|50|M_%s|2|DIAG|0x4021|MB_NUMBER|2129007700"},
      {55, "0|1|7|A|0"},
      {11, "1|x|\xe4\xff\x80|1|7|\xc4|1|x|\xe4\xff\x80"},
      {1, "1|IsoCode|47"},
      {1, LongNameRecord()},
      {11, "1|a|line\nfeed|1|7|A|1|a|line\nfeed"},
  };
}

// The built module, loaded as a host loads it with BQX_TRACE naming a file,
// asked about each record between a Create and a Destroy of its own.
class TraceCaptureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder = new TempDir();
    std::vector<std::pair<int32_t, std::string>> asks;
    for (const SAsked& asked : Asked()) asks.emplace_back(asked.id, asked.record);
    capture = new std::string(CaptureOfModule(folder->Path() / "field.trace", asks, true));
  }
  static void TearDownTestSuite() {
    delete capture;
    delete folder;
  }

  static TempDir* folder;
  static std::string* capture;
};

TempDir* TraceCaptureTest::folder = nullptr;
std::string* TraceCaptureTest::capture = nullptr;

// How a capture read: per process, its configurations' entries and its
// calls, as one text to compare.
std::string Shape(const tool::SCaptureProcess& process) {
  std::string shape;
  for (const auto& configuration : process.configurations) {
    shape += "configuration\n";
    for (const auto& entry : configuration) {
      shape += "  entry " + entry.id + " | " + entry.shortName + " | " + entry.description + " |" + entry.names + "\n";
    }
  }
  for (const SCaptureCall& call : process.calls) {
    shape += "call in " + std::to_string(call.configuration) + ": " + call.Record(call.recordLines.size()) + "\n" +
             call.trace;
  }
  return shape;
}

// The plain capture in a viewer's form: every line one entry (the module
// sends a line as one message), pieces of 4091 bytes for a longer one.
struct SViewerForm {
  const char* name;
  const char* time;     // the time column
  const char* pid;      // "[PID] " or ""
  const char* lineEnd;  // "\r\n" or "\n"
};

std::string AsViewer(const std::string& plain, const SViewerForm& form, size_t& sequence) {
  std::string out;
  size_t start = 0;
  while (start < plain.size()) {
    size_t end = plain.find('\n', start);
    if (end == std::string::npos) end = plain.size();
    const std::string line = plain.substr(start, end - start);
    size_t at = 0;
    do {
      const std::string piece = line.substr(at, 4091);
      char number[32];
      std::snprintf(number, sizeof number, "%08zu", ++sequence);
      out += std::string(number) + "\t" + form.time + "\t" + form.pid + piece + form.lineEnd;
      at += 4091;
    } while (at < line.size());
    start = end + 1;
  }
  return out;
}

TEST_F(TraceCaptureTest, PlainCaptureGivesEveryCreateAndEveryCall) {
  const SCapture read = ReadCapture(*capture);
  EXPECT_EQ(read.form, ECaptureForm::kPlain);
  ASSERT_EQ(read.processes.size(), 1u);
  const auto& process = read.processes[0];
  const std::vector<SAsked> asked = Asked();
  // Each run of the tool is a Create and one call.
  ASSERT_EQ(process.configurations.size(), asked.size());
  ASSERT_EQ(process.calls.size(), asked.size());
  const auto& entries = process.configurations[0];
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].id, "1");
  EXPECT_EQ(entries[0].shortName, "Fiat");
  EXPECT_EQ(entries[0].description, "Variant by ISO code");
  EXPECT_EQ(entries[0].names, "  ISOCODE_NAME: IsoCode");
  EXPECT_FALSE(entries[1].hasNames);
  EXPECT_EQ(entries[2].names,
            "  DIAGVERSION_NAME: DiagVersion  SOFTVERSION1_NAME: SoftVersion1  SOFTVERSION2_NAME: "
            "SoftVersion2");
  for (size_t i = 0; i < asked.size(); ++i) {
    SCOPED_TRACE("call " + std::to_string(i));
    const SCaptureCall& call = process.calls[i];
    EXPECT_EQ(call.configuration, i);
    EXPECT_EQ(call.Record(call.recordLines.size()), asked[i].record);
  }
  // What each call traced after its input: an unconfigured ID nothing, a
  // record that cannot be read one line, CNH its dumps without an OK line.
  EXPECT_EQ(process.calls[5].trace, "");
  EXPECT_EQ(process.calls[7].trace, "CAlgo::BuildEcuDatas NOK \n");
  EXPECT_EQ(process.calls[1].trace.find("CAlgo::BuildEcuDatas OK"), std::string::npos);
  EXPECT_NE(process.calls[1].trace.find("Identification Parameters : \n"), std::string::npos);
  const std::string found = "Ecu Variant has been found \nEcuVariant : \nId 7 Name ECU_A \n";
  EXPECT_EQ(process.calls[0].trace.substr(process.calls[0].trace.size() - found.size()), found);
  // The record with a line feed: its second line is the record's, and the
  // dumps follow.
  EXPECT_EQ(process.calls[9].recordLines.size(), 3u);
  EXPECT_EQ(process.calls[9].trace.compare(0, 28, "Identification Parameters : "), 0);
}

TEST_F(TraceCaptureTest, ViewerFormsReadAsThePlainCapture) {
  const std::string expected = Shape(ReadCapture(*capture).processes[0]);
  const SViewerForm forms[] = {
      {"elapsed seconds, CR LF", "0.00012340", "", "\r\n"},
      {"elapsed seconds, LF", "12.50000000", "", "\n"},
      {"clock time", "14:02:31", "", "\r\n"},
      {"clock time with milliseconds", "14:02:31.250", "", "\r\n"},
      {"process IDs shown", "0.00012340", "[4711] ", "\r\n"},
  };
  for (const SViewerForm& form : forms) {
    SCOPED_TRACE(form.name);
    size_t sequence = 0;
    const SCapture read = ReadCapture(AsViewer(*capture, form, sequence));
    EXPECT_EQ(read.form, ECaptureForm::kViewer);
    ASSERT_EQ(read.processes.size(), 1u);
    EXPECT_EQ(read.processes[0].pid, form.pid[0] != '\0' ? 4711 : -1);
    // The long name's dump lines and its input line came in pieces.
    EXPECT_GE(read.joinedCuts, 3u);
    EXPECT_EQ(Shape(read.processes[0]), expected);
  }
}

TEST_F(TraceCaptureTest, TwoProcessesInterleavedAreReadApart) {
  const std::string expected = Shape(ReadCapture(*capture).processes[0]);
  size_t sequence = 0;
  const std::string first = AsViewer(*capture, {"", "0.1", "[100] ", "\r\n"}, sequence);
  const std::string second = AsViewer(*capture, {"", "0.2", "[200] ", "\r\n"}, sequence);
  // One line of each in turn.
  std::istringstream a(first), b(second);
  std::string merged, line;
  bool more = true;
  while (more) {
    more = false;
    if (std::getline(a, line)) merged += line + "\n", more = true;
    if (std::getline(b, line)) merged += line + "\n", more = true;
  }
  const SCapture read = ReadCapture(merged);
  ASSERT_EQ(read.processes.size(), 2u);
  EXPECT_EQ(read.processes[0].pid, 100);
  EXPECT_EQ(read.processes[1].pid, 200);
  EXPECT_EQ(Shape(read.processes[0]), expected);
  EXPECT_EQ(Shape(read.processes[1]), expected);
}

TEST(TraceCapture, CaptureThatBeganAfterCreateAndTheCallLine) {
  const SCapture read = ReadCapture(
      "FindEcuVariant input:0|1|7|A|0\n"
      "Identification Parameters : \nParameters Number : 0 \n\nEcuVariants : \nEcuVariants Number : 1 \n"
      "Id 7  Name A \nParameters Number : 0 \n\nCAlgo::BuildEcuDatas OK \nEcu Variant has been found \n"
      "EcuVariant : \nId 7 Name A \n"
      "FindEcuVariant call: algoId 11 outLen 2 answerLen 3 result 0\n"
      "FindEcuVariant call: algoId x\n");
  ASSERT_EQ(read.processes.size(), 1u);
  const auto& process = read.processes[0];
  EXPECT_TRUE(process.configurations.empty());
  ASSERT_EQ(process.calls.size(), 1u);
  const SCaptureCall& call = process.calls[0];
  EXPECT_EQ(call.configuration, tool::kNoConfiguration);
  ASSERT_TRUE(call.call.present);
  EXPECT_EQ(call.call.algoId, 11);
  EXPECT_EQ(call.call.outLen, 2);
  EXPECT_EQ(call.call.answerLen, 3);
  EXPECT_EQ(call.call.result, 0);
  // A line that only begins like the call line is kept as traced.
  EXPECT_NE(call.trace.find("FindEcuVariant call: algoId x\n"), std::string::npos);
  EXPECT_EQ(call.trace.find("answerLen"), std::string::npos);
}

}  // namespace
