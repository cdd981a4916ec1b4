// A field capture turned into cases: captures the built module wrote itself,
// decided against the library in this process.
#include "analysis/from_trace.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/configuration.h"
#include "core/algo.h"
#include "tools/tests/field_capture.h"
#include "support/small_records.h"
#include "support/temp_dir.h"
#include "support/trace_recorder.h"
#include "tools/tests/tool_runner.h"

namespace fs = std::filesystem;
using tool::ECallOutcome;
using tool::SCallResult;
using tool::SFromTraceResult;

namespace {

// The library in this process under one configuration file.
class CLibraryRunner : public tool::IRecordRunner {
 public:
  explicit CLibraryRunner(const std::string& path) : algos(bqx::LoadConfigurationFile(path)) {}

  // Gives each ID once, at its first place in the configuration: entries 1, 2, 1 would give 1, 2.
  // The order matters, because the first ID that fits a lookup becomes the case's ID.
  std::vector<int32_t> Ids() const override {
    std::vector<int32_t> ids;
    for (const auto& algo : algos) {
      if (std::find(ids.begin(), ids.end(), algo->GetAlgoId()) == ids.end()) ids.push_back(algo->GetAlgoId());
    }
    return ids;
  }

  // Asks the first algorithm with this ID and stops there; an ID without one gives back the
  // default result. An empty record skips the lookup and counts as not found.
  tool::SRunResult Run(int32_t algoId, const std::string& record) override {
    tool::SRunResult run;
    for (const auto& algo : algos) {
      if (algo->GetAlgoId() != algoId) continue;
      // size goes in as the buffer's room and comes back as the answer's length. The room grows
      // with the record, since the answers expected here are a candidate's ID and name out of it:
      // 39 bytes of record give 103.
      std::vector<char> out(record.size() + 64);
      int32_t size = static_cast<int32_t>(out.size());
      // The recorder has to exist before the lookup and be read before this block ends, so that
      // its text is that lookup's trace.
      TraceRecorder recorder;
      run.found =
          !record.empty() && algo->FindVariant(record.data(), static_cast<int32_t>(record.size()), out.data(), &size);
      run.trace = recorder.Text();
      if (run.found) run.answer.assign(out.data(), static_cast<size_t>(size));
      break;
    }
    return run;
  }

 private:
  bqx::SAlgoObjects algos;
};

class CLibraryRunners : public tool::IRunnerFactory {
 public:
  explicit CLibraryRunners(const fs::path& folder) : folder(folder) {}
  // Passes the text on as a file, since the runner loads its configuration by path. The counter
  // gives each configuration of this factory its own name, rebuilt-1.xml first.
  std::unique_ptr<tool::IRecordRunner> ForConfiguration(const std::string& text) override {
    const fs::path path = folder / ("rebuilt-" + std::to_string(++made) + ".xml");
    // The unnamed stream is destroyed at the end of this statement, which writes out and closes
    // the file before the runner loads it.
    std::ofstream(path, std::ios::binary) << text;
    return std::make_unique<CLibraryRunner>(path.string());
  }
  std::unique_ptr<tool::IRecordRunner> ForUsersConfiguration() override {
    ++usersAsked;
    return std::make_unique<CLibraryRunner>(ExampleConfiguration());
  }
  static std::string ExampleConfiguration() {
    return (fs::path(BQX_MODULE_PATH).parent_path() / "Brundelquaxite.xml").string();
  }

  int usersAsked = 0;

 private:
  fs::path folder;
  int made = 0;
};

// What the module was asked, and which IDs trace it as it did: the
// configuration's order decides the first, the case's ID. Rules often agree:
// a record that does not parse is traced alike by every ID.
struct SAsked {
  int id;
  std::string record;
  ECallOutcome outcome;
  // The case's ID first, then the others that fit; when empty, the IDs are not compared.
  std::vector<int32_t> fits;
};

// The tests pick calls by their place in this list, so a new entry belongs at the end, and it
// changes the totals they expect. A tab or line feed makes a record kNotRepresentable, whether one
// ID fits or several.
std::vector<SAsked> Asked() {
  const ECallOutcome kCase = ECallOutcome::kCase, kAmbiguous = ECallOutcome::kAmbiguous;
  return {
      {1, "1|IsoCode|4711|2|7|ECU_A|1|IsoCode|4711|9|ECU_B|1|IsoCode|4712", kAmbiguous, {1, 11}},
      // CNH's dumps without an OK line: ID 2 alone.
      {2, "1|IsoCode|4711|1|7|ECU_A|1|IsoCode|4711", kCase, {2}},
      {10,
       "3|DiagVersion|44|SoftVersion1|0A12|SoftVersion2|B7|2|31|R_FULL|3|DiagVersion|44|SoftVersion1|0A12|"
       "SoftVersion2|B7|32|R_DIAG|1|DiagVersion|44",
       kAmbiguous,
       {10, 11}},
      {11, "2|A|1|B|2|2|41|P_A|1|A|1|40|P_AB|2|A|1|B|2", kCase, {11}},
      {20, "2|DIAG|0x4021|MB_NUMBER|2129007700|1|50|M_%s|2|DIAG|0x4021|MB_NUMBER|2129007700", kAmbiguous, {11, 20}},
      {55, "0|1|7|A|0", ECallOutcome::kUnconfigured, {}},
      {11, "1|x|\xe4\xff\x80|1|7|\xc4|1|x|\xe4\xff\x80", kCase, {11}},
      {1, "1|IsoCode|47", kAmbiguous, {1, 2, 10, 11, 20}},
      {11, "0|1|7|A|0", kCase, {11}},
      {11, "1|a|line\nfeed|1|7|A|1|a|line\nfeed", ECallOutcome::kNotRepresentable, {11}},
      {10, "1|tab|a\tb|1|7|A|1|tab|a\tb", ECallOutcome::kNotRepresentable, {1, 10, 20}},
  };
}

class FromTraceTest : public ::testing::Test {
 protected:
  // One capture serves the whole suite, made with a single Create around all lookups, which is why
  // one configuration is expected back. Tests that alter the text work on a copy.
  static void SetUpTestSuite() {
    folder = new TempDir();
    std::vector<std::pair<int32_t, std::string>> asks;
    for (const SAsked& asked : Asked()) asks.emplace_back(asked.id, asked.record);
    capture = new std::string(CaptureOfModule(folder->Path() / "field.trace", asks, false));
  }
  static void TearDownTestSuite() {
    delete capture;
    delete folder;
  }

  // Uses the caller's factory by reference when one is given, so its usersAsked can be read
  // afterwards; otherwise a factory that lives for this call.
  SFromTraceResult Decide(const std::string& text, CLibraryRunners* runners = nullptr) {
    CLibraryRunners own(folder->Path());
    return tool::FromTrace(text, -1, runners != nullptr ? *runners : own);
  }

  static TempDir* folder;
  static std::string* capture;
};

TempDir* FromTraceTest::folder = nullptr;
std::string* FromTraceTest::capture = nullptr;

TEST_F(FromTraceTest, EveryCallBecomesTheCaseItWas) {
  const SFromTraceResult result = Decide(*capture);
  const std::vector<SAsked> asked = Asked();
  ASSERT_EQ(result.calls.size(), asked.size());
  EXPECT_FALSE(result.beganAfterCreate);
  for (size_t i = 0; i < asked.size(); ++i) {
    const SCallResult& call = result.calls[i];
    SCOPED_TRACE("call " + std::to_string(i) + ": " + asked[i].record);
    EXPECT_EQ(call.record, asked[i].record);
    EXPECT_EQ(call.outcome, asked[i].outcome);
    if (asked[i].fits.empty()) continue;
    std::vector<int32_t> fits{call.algoId};
    fits.insert(fits.end(), call.alsoFit.begin(), call.alsoFit.end());
    EXPECT_EQ(fits, asked[i].fits);
  }
  // expected is the answer the case will hold, with "-" for a lookup that found nothing. The %s
  // and the byte C4 must come through unchanged.
  EXPECT_EQ(result.calls[0].expected, "7|ECU_A");
  EXPECT_EQ(result.calls[1].expected, "-");
  EXPECT_EQ(result.calls[4].expected, "50|M_%s");
  EXPECT_EQ(result.calls[6].expected, "7|\xc4");
  EXPECT_EQ(result.calls[7].expected, "-");
  // Cases include the ambiguous ones: of the 11 lookups 4 are plain cases and 4 ambiguous, which
  // makes 8; the other 3 are 1 unconfigured and 2 not representable.
  EXPECT_EQ(result.cases, 8u);
  EXPECT_EQ(result.ambiguous, 4u);
  EXPECT_EQ(result.unconfigured, 1u);
  EXPECT_EQ(result.notRepresentable, 2u);
  EXPECT_EQ(result.disagreements, 0u);
}

TEST_F(FromTraceTest, RebuiltConfigurationTracesAsTheOriginal) {
  const SFromTraceResult result = Decide(*capture);
  ASSERT_EQ(result.configurations.size(), 1u);
  const std::string& text = result.configurations[0].text;
  ASSERT_FALSE(text.empty()) << result.configurations[0].unrepresentable;
  const fs::path rebuilt = folder->Path() / "rebuilt.xml";
  std::ofstream(rebuilt, std::ios::binary) << text;
  // Compares what loading traces, not the XML text, so the rebuilt file may be laid out
  // differently as long as the library traces the same while loading it.
  auto createLines = [](const std::string& path) {
    TraceRecorder recorder;
    bqx::LoadConfigurationFile(path);
    return recorder.Text();
  };
  EXPECT_EQ(createLines(rebuilt.string()), createLines(CLibraryRunners::ExampleConfiguration()));
}

TEST_F(FromTraceTest, ACaptureThatBeganAfterCreateRunsAgainstTheUsersConfiguration) {
  // Cutting at the first lookup leaves out the lines Create wrote, so there is no configuration to
  // rebuild and the factory is asked for the user's.
  const size_t first = capture->find("FindEcuVariant input:");
  CLibraryRunners runners(folder->Path());
  const SFromTraceResult result = Decide(capture->substr(first), &runners);
  EXPECT_TRUE(result.beganAfterCreate);
  EXPECT_EQ(runners.usersAsked, 1);
  EXPECT_EQ(result.cases, 8u);
}

TEST_F(FromTraceTest, AFieldModuleThatTracedOtherwiseIsADisagreement) {
  // Another build's answer for the first call: the other candidate.
  std::string changed = *capture;
  const std::string found = "EcuVariant : \nId 7 Name ECU_A \n";
  // The first match is the first call's answer, hence the check of calls[0]. Were the text
  // missing, replace would throw out_of_range, since npos lies beyond the end.
  changed.replace(changed.find(found), found.size(), "EcuVariant : \nId 9 Name ECU_B \n");
  const SFromTraceResult result = Decide(changed);
  const SCallResult& call = result.calls[0];
  EXPECT_EQ(call.outcome, ECallOutcome::kDisagreement);
  // ID 1 comes first of the two that trace all but the answer alike.
  EXPECT_EQ(call.nearestId, 1);
  // Guards the subtraction below: sizes are unsigned, so a trace shorter than found would wrap
  // around.
  ASSERT_GE(call.buildTrace.size(), found.size());
  EXPECT_EQ(call.buildTrace.substr(call.buildTrace.size() - found.size()), found);
  EXPECT_NE(call.fieldTrace.find("Id 9 Name ECU_B"), std::string::npos);
  EXPECT_EQ(result.disagreements, 1u);
}

TEST_F(FromTraceTest, TheCallLineNamesTheIdAndABufferThatWasTooSmall) {
  // The first record, which IDs 1 and 11 trace alike, with the line a host
  // asks for: ID 11, a buffer of 2 bytes for the 7 of "7|ECU_A", and false.
  std::string text = *capture;
  const std::string input = "FindEcuVariant input:" + Asked()[0].record + "\n";
  // The call line belongs after the first lookup's own lines, so the search starts behind its
  // input line and stops at the next lookup's.
  const size_t at = text.find("FindEcuVariant input:", text.find(input) + input.size());
  text.insert(at, "FindEcuVariant call: algoId 11 outLen 2 answerLen 7 result 0\n");
  const SFromTraceResult result = Decide(text);
  const SCallResult& call = result.calls[0];
  // Without the call line this lookup is ambiguous between 1 and 11. The named ID settles it, and
  // alsoFit stays empty although ID 1 traces alike. An outLen of 2 under an answerLen of 7 sets
  // bufferTooSmall.
  EXPECT_EQ(call.outcome, ECallOutcome::kCase);
  EXPECT_TRUE(call.idFromCallLine);
  EXPECT_EQ(call.algoId, 11);
  EXPECT_TRUE(call.alsoFit.empty());
  EXPECT_TRUE(call.bufferTooSmall);
}

// The way a data engineer goes: generated records under every configured ID
// (and one that is not), captured as the module traces them in a host, turned
// into a batch and a configuration by the tool, and run back: every case the
// tool writes passes, under the rebuilt configuration, as the field answered.
TEST_F(FromTraceTest, ACaptureComesBackAsABatchThatPasses) {
  const fs::path capture = folder->Path() / "round-trip.trace";
  std::mt19937 random(20270104);
  const int ids[] = {1, 2, 10, 11, 20, 3};
  std::vector<std::pair<int32_t, std::string>> asks;
  for (int round = 0; round < 60; ++round) {
    // Each ID gets a record of its own, so 60 rounds of 6 IDs make 360 lookups: 300 under
    // configured IDs, which must all become cases, and 60 under ID 3.
    for (int id : ids) asks.emplace_back(id, RandomSmallRecord(random));
  }
  const size_t asked = asks.size();
  CaptureOfModule(capture, asks, false);
  const fs::path batch = folder->Path() / "round-trip.tsv";
  const fs::path configuration = folder->Path() / "round-trip.xml";
  const SToolRun made = RunProgram(
      BQX_TOOL_PATH, {"from-trace", "--config-out", configuration.string(), "-o", batch.string(), capture.string()}, "",
      folder->Path());
  // The unconfigured ID's lookups are findings: exit status 1.
  EXPECT_EQ(made.status, 1) << made.err;
  EXPECT_NE(
      made.err.find(std::to_string(asked) + " lookups in 1 process, " + std::to_string(asked - 60) + " cases written"),
      std::string::npos)
      << made.err;
  EXPECT_NE(made.err.find("0 disagreements, 60 unconfigured"), std::string::npos) << made.err;
  const SToolRun run =
      RunProgram(BQX_TOOL_PATH, {"--config", configuration.string(), "--batch", batch.string()}, "", folder->Path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find(std::to_string(asked - 60) + " passed, 0 failed"), std::string::npos) << run.err;
}

TEST(RebuildConfiguration, TextsThatNoFileCanHoldAreSaid) {
  tool::SCaptureEntry entry;
  // The entry's line in the capture, which the message quotes after the entry's place, counted
  // from 1.
  entry.line = 3;
  entry.id = "1";
  entry.hasShortName = true;
  entry.shortName = "a<b";
  std::string why;
  EXPECT_EQ(tool::RebuildConfiguration({entry}, why), "");
  EXPECT_NE(why.find("entry 1 (line 3)"), std::string::npos);
  // The short name is replaced first, so that the second failure comes from the names text and not
  // from the "<" again.
  entry.shortName = "Fiat";
  entry.hasDescription = true;
  entry.hasNames = true;
  entry.names = "  DIAG_NAME: x";
  EXPECT_EQ(tool::RebuildConfiguration({entry}, why), "");
  EXPECT_NE(why.find("parameter-name line"), std::string::npos);
}

}  // namespace
