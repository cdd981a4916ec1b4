/*
 * Drives the built module as a host would, through create, findEcuVariant and destroy, and
 * compares the results, the answers and what is written to standard error. The first test uses the
 * module where it was built; the others put a copy alone in a temporary folder, so that each
 * decides which configuration create finds beside it. Trace text is caught by a StderrCapture that
 * must be alive while create runs, and tables of requests go through ExpectAnswers. Standard
 * error, BQX_TRACE and the current directory belong to the whole process, so helper objects put
 * them back or clear them.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/loaded_module.h"
#include "support/temp_dir.h"
#include "support/utf16_text.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends, zero bytes and UTF-16 units as given. The stream closes on return,
// before a test calls create.
void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Everything written to standard error while it lives, kept in a file, with
// the module's trace sent there (BQX_TRACE, which a module reads as it loads
// and at every Create).
class StderrCapture {
 public:
  // Works on the descriptor, not on the stdio stream, so output that bypasses stdio is caught too.
  // The flush comes first, so that text buffered earlier still goes to the old target. Closing fd
  // afterwards leaves the file open through descriptor 2.
  StderrCapture() {
    setenv("BQX_TRACE", "stderr", 1);
    std::fflush(stderr);
    saved = dup(STDERR_FILENO);
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, STDERR_FILENO);
    close(fd);
  }
  ~StderrCapture() { Stop(); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Flushes before the descriptor is put back, otherwise buffered text would miss the file. With
  // saved at -1 a second call, such as the destructor's after an explicit Stop, skips the restore
  // and merely reads the file again. Captures may nest: the inner one hands the descriptor back to
  // the outer one's file, but BQX_TRACE is unset from then on.
  std::string Stop() {
    unsetenv("BQX_TRACE");
    if (saved >= 0) {
      std::fflush(stderr);
      dup2(saved, STDERR_FILENO);
      close(saved);
      saved = -1;
    }
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  // Must stay ahead of file, whose initializer uses it: members are initialized in the order of
  // their declaration.
  TempDir dir;
  const fs::path file = dir.Path() / "stderr";
  int saved = -1;
};

// Restores the current directory when it goes.
class CurrentDirectory {
 public:
  // A test left through a failed ASSERT still runs the destructor, so the changed directory does
  // not reach the tests after it.
  CurrentDirectory() : before(fs::current_path()) {}
  ~CurrentDirectory() { fs::current_path(before); }

 private:
  fs::path before;
};

// One host request and what must come of it.
struct Request {
  int32_t algoId;
  std::string record;
  bool found;
  // Compared only when found is true, so a request that must fail may carry any text here.
  std::string answer;
};

// A record per algorithm that the example configuration's names answer.
const std::vector<Request> kExampleRequests = {
    {1, "1|IsoCode|ABC|2|7|ECU_A|1|IsoCode|ABC|8|ECU_B|1|IsoCode|XYZ", true, "7|ECU_A"},
    {2, "1|IsoCode|ABC|1|7|ECU_A|1|IsoCode|ABC", false, ""},
    {10,
     "3|DiagVersion|D1|SoftVersion1|S1|SoftVersion2|S2|2|3|R3|3|DiagVersion|D1|SoftVersion1|S1|"
     "SoftVersion2|S2|4|R4|1|DiagVersion|D1",
     true, "3|R3"},
    {11, "1|A|1|2|5|DEFAULT|0|6|P6|1|A|1", true, "6|P6"},
    {20, "2|DIAG|x|MB_NUMBER|y|2|9|M9|2|DIAG|x|MB_NUMBER|y|4|M4|1|DIAG|x", true, "9|M9"},
};

// The record is passed by pointer and length. outLen is set anew for each request, because it goes
// in as the capacity and comes back as the length of the answer.
void ExpectAnswers(const LoadedModule& module, const std::vector<Request>& requests) {
  for (const Request& r : requests) {
    SCOPED_TRACE("ID " + std::to_string(r.algoId) + ": " + r.record);
    char out[64] = {};
    int32_t outLen = sizeof out;
    StderrCapture quiet;
    EXPECT_EQ(module.findEcuVariant(r.algoId, r.record.data(), static_cast<int32_t>(r.record.size()), out, &outLen),
              r.found);
    if (r.found) {
      EXPECT_EQ(std::string(out, static_cast<size_t>(outLen)), r.answer);
    }
  }
}

// A copy of the built module alone in a fresh folder.
class ModuleCopy {
 public:
  // Runs after the members below are initialized, so the folder and the target path already exist
  // as values. No configuration lies beside the copy until WriteConfiguration is called.
  ModuleCopy() { fs::copy_file(BQX_MODULE_PATH, module); }

  void WriteConfiguration(const std::string& text) { WriteFile(configuration, text); }
  void RemoveConfiguration() { fs::remove(configuration); }

  TempDir dir;
  const fs::path module = dir.Path() / "Brundelquaxite.so";
  const fs::path configuration = dir.Path() / "Brundelquaxite.xml";
};

// The name is put in without escaping, so it must not contain markup such as "<".
std::string FiatOnly(const std::string& isoCodeName) {
  return "<BRUNDELQUAXITE><SHORT_NAME>S</SHORT_NAME><ALGORITHMS><ALGORITHM><ID>1</ID>"
         "<SHORT_NAME>Fiat</SHORT_NAME><ISOCODE_NAME>" +
         isoCodeName + "</ISOCODE_NAME></ALGORITHM></ALGORITHMS></BRUNDELQUAXITE>";
}

// The name stands both in the request and in its single candidate, so the answer depends on
// whether the loaded configuration uses that same name: after FiatOnly("Iso1"), "Iso1" is answered
// and "Iso2" is not.
Request FiatRequest(const std::string& isoCodeName, bool found) {
  return {1, "1|" + isoCodeName + "|ABC|1|7|ECU_A|1|" + isoCodeName + "|ABC", found, "7|ECU_A"};
}

TEST(ConfigModuleTest, FreshlyBuiltModuleAnswersForEveryIdOfTheShippedConfiguration) {
  CurrentDirectory restore;
  // From here a configuration sought in the current directory would not be the shipped one.
  fs::current_path("/");
  LoadedModule module(BQX_MODULE_PATH);
  ASSERT_TRUE(module.Ok()) << module.error;
  StderrCapture trace;
  // The result is 1 for five objects, and 1 as well for the twenty thousand entries further down:
  // it tells whether there are objects, not how many.
  ASSERT_EQ(module.create(), 1);
  const std::string text = trace.Stop();
  // ID 20 is the last entry of the shipped configuration, so its line shows that the walk reached
  // the end.
  EXPECT_NE(text.find("ALGORITHM ID : 20\n"), std::string::npos) << text;
  ExpectAnswers(module, kExampleRequests);
  module.destroy();
}

TEST(ConfigModuleTest, ConfigurationIsFoundBesideAModuleLoadedByRelativePath) {
  ModuleCopy copy;
  std::ifstream shipped(BQX_SOURCE_DIR "/config/Brundelquaxite.xml", std::ios::binary);
  std::ostringstream text;
  text << shipped.rdbuf();
  copy.WriteConfiguration(text.str());

  CurrentDirectory restore;
  fs::current_path(copy.dir.Path().parent_path());
  LoadedModule module("./" + (copy.dir.Path().filename() / "Brundelquaxite.so").string());
  ASSERT_TRUE(module.Ok()) << module.error;
  // The relative path was valid only from the previous directory. Moving away before create shows
  // that the module does not resolve it against the directory current at that time.
  fs::current_path("/");
  StderrCapture quiet;
  EXPECT_EQ(module.create(), 1);
  quiet.Stop();
  ExpectAnswers(module, kExampleRequests);
}

TEST(ConfigModuleTest, CreateReadsTheFileAnewOnlyAfterDestroy) {
  ModuleCopy copy;
  copy.WriteConfiguration(FiatOnly("Iso1"));
  LoadedModule module(copy.module.string());
  ASSERT_TRUE(module.Ok()) << module.error;
  StderrCapture quiet;

  EXPECT_EQ(module.create(), 1);
  // The second request is one that the example configuration answers; with ID 1 alone configured,
  // it finds nothing.
  ExpectAnswers(module, {FiatRequest("Iso1", true), {10, kExampleRequests[2].record, false, ""}});

  module.destroy();
  ExpectAnswers(module, {FiatRequest("Iso1", false)});

  // Edited between Destroy and Create: the new names take effect.
  copy.WriteConfiguration(FiatOnly("Iso2"));
  EXPECT_EQ(module.create(), 1);
  ExpectAnswers(module, {FiatRequest("Iso1", false), FiatRequest("Iso2", true)});

  // A second Create without Destroy puts a second set behind the first; the
  // first keeps answering, and the count stays above zero without a file.
  copy.WriteConfiguration(FiatOnly("Iso3"));
  EXPECT_EQ(module.create(), 1);
  ExpectAnswers(module, {FiatRequest("Iso2", true), FiatRequest("Iso3", false)});
  copy.RemoveConfiguration();
  EXPECT_EQ(module.create(), 1);

  // One destroy drops all the sets gathered so far: create without a file gave 1 just before and
  // gives 0 right after.
  module.destroy();
  EXPECT_EQ(module.create(), 0);
  ExpectAnswers(module, {FiatRequest("Iso2", false)});
  module.destroy();
}

TEST(ConfigModuleTest, UnusableConfigurationGivesZeroWithoutATraceLine) {
  struct Case {
    const char* what;
    bool write;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"no file", false, ""},
      {"empty file", true, ""},
      {"not XML", true, "just some words\n"},
      {"another root", true, "<OTHER><SHORT_NAME>S</SHORT_NAME></OTHER>"},
      {"entries without ID", true,
       "<BRUNDELQUAXITE><SHORT_NAME>S</SHORT_NAME><ALGORITHMS><A/><B>x</B>"
       "</ALGORITHMS></BRUNDELQUAXITE>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModuleCopy copy;
    if (c.write) copy.WriteConfiguration(c.text);
    LoadedModule module(copy.module.string());
    ASSERT_TRUE(module.Ok()) << module.error;
    // Starts after loading and ends after destroy, so both calls must stay silent.
    StderrCapture trace;
    EXPECT_EQ(module.create(), 0);
    module.destroy();
    EXPECT_EQ(trace.Stop(), "");
  }
}

TEST(ConfigModuleTest, HostileConfigurationsNeverBreakCreate) {
  std::string deep;
  for (int i = 0; i < 200000; ++i) deep += "<a>";
  std::string many = "<BRUNDELQUAXITE><SHORT_NAME>S</SHORT_NAME><ALGORITHMS>";
  for (int i = 0; i < 20000; ++i) {
    // Even turns get ID 11 and yield an object, odd turns get ID 7, which stands for no class:
    // 10,000 objects from 20,000 entries.
    many += "<A><ID>" + std::to_string(i % 2 == 0 ? 11 : 7) + "</ID><SHORT_NAME>P</SHORT_NAME></A>";
  }
  struct Case {
    const char* what;
    std::string text;
    int32_t created;
  };
  const std::vector<Case> cases = {
      {"unclosed nesting far deeper than any stack",
       "<BRUNDELQUAXITE><SHORT_NAME>S</SHORT_NAME><ALGORITHMS><A><ID>11</ID><SHORT_NAME>P"
       "</SHORT_NAME>" +
           deep,
       1},
      {"twenty thousand entries", many + "</ALGORITHMS></BRUNDELQUAXITE>", 1},
      {"cut off in the middle", many.substr(0, many.size() / 2), 1},
      {"binary noise", std::string("\x01\xff<\x00>&;<!<?<![", 15), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ModuleCopy copy;
    copy.WriteConfiguration(c.text);
    LoadedModule module(copy.module.string());
    ASSERT_TRUE(module.Ok()) << module.error;
    StderrCapture quiet;
    EXPECT_EQ(module.create(), c.created);
    if (c.created != 0) ExpectAnswers(module, {kExampleRequests[3]});
  }
}

// Saved as UTF-16 (as Notepad's "Unicode" and Windows PowerShell 5.1 save
// it), in either byte order, the configuration is the same document as its
// UTF-8 form: the same walk and trace, and names that a record matches with
// their UTF-8 bytes.
TEST(ConfigModuleTest, Utf16ConfigurationIsReadAsItsUtf8Form) {
  struct Case {
    const char* what;
    std::string isoCodeName;
  };
  const Case cases[] = {
      {"ASCII names", "IsoCode"},
      {"a name outside ASCII", "Iso\xc3\xb6\xe7\xa0\x81\xf0\x9d\x84\x9e"},  // o-umlaut, a CJK character, U+1D11E
  };
  for (const Case& c : cases) {
    // With the declaration and the line ends that such editors write.
    const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<!-- saved as Unicode -->\r\n" +
                             FiatOnly(c.isoCodeName) + "\r\n";
    ModuleCopy copy;
    // Here the declaration says UTF-16 while the bytes are UTF-8, so this run also shows that the
    // declaration does not decide how the bytes are read.
    copy.WriteConfiguration(utf8);
    std::string utf8Trace;
    {
      LoadedModule module(copy.module.string());
      ASSERT_TRUE(module.Ok()) << module.error;
      StderrCapture trace;
      ASSERT_EQ(module.create(), 1);
      utf8Trace = trace.Stop();
    }
    // Without this check two traces lacking the name would still compare as equal below.
    EXPECT_NE(utf8Trace.find("  ISOCODE_NAME: " + c.isoCodeName + "\n"), std::string::npos) << utf8Trace;
    for (const bool bigEndian : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (bigEndian ? ", UTF-16BE" : ", UTF-16LE"));
      copy.WriteConfiguration(Utf16WithMark(utf8, bigEndian));
      LoadedModule module(copy.module.string());
      ASSERT_TRUE(module.Ok()) << module.error;
      StderrCapture trace;
      EXPECT_EQ(module.create(), 1);
      EXPECT_EQ(trace.Stop(), utf8Trace);
      // "Iso" is the beginning of both names, so it would match if the name were cut at its first
      // byte outside ASCII or compared by prefix.
      ExpectAnswers(module, {FiatRequest(c.isoCodeName, true), FiatRequest("Iso", false)});
      module.destroy();
    }
  }
}

}  // namespace
