/*
 * Checks how a configuration file is located and read from disk: the path derived from a module's
 * path, files that cannot be used, a very long path, and bytes above 127. The tests that need a
 * file write it into a temporary folder of their own and hand its path to LoadConfigurationFile.
 * They then look at the objects returned and at the messages of a TraceRecorder, which is created
 * before the load it listens to.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "algorithms/fiat_algo.h"
#include "config/configuration.h"
#include "core/algo.h"
#include "support/temp_dir.h"
#include "support/test_algo.h"
#include "support/trace_recorder.h"

using bqx::CFiatAlgo;

namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// ID 2 needs no parameter names, so this short document yields exactly one object once it has been
// read.
const char kCnhOnly[] =
    "<BRUNDELQUAXITE><SHORT_NAME>S</SHORT_NAME><ALGORITHMS>"
    "<ALGORITHM><ID>2</ID><SHORT_NAME>CNH</SHORT_NAME></ALGORITHM>"
    "</ALGORITHMS></BRUNDELQUAXITE>";

TEST(ConfigLoadingTest, ConfigurationLiesInTheFolderOfTheModule) {
  struct Case {
    const char* modulePath;
    const char* configurationPath;
  };
  // What follows the last slash or backslash is replaced, whatever its name:
  // "C:\\Diag/Modules/x.dll" keeps "C:\\Diag/Modules/". Without a separator a slash is put in, so
  // "Brundelquaxite.so" gives "/Brundelquaxite.xml", while an empty path stays empty.
  const Case cases[] = {
      {"/opt/diag/Brundelquaxite.so", "/opt/diag/Brundelquaxite.xml"},
      {"/Brundelquaxite.so", "/Brundelquaxite.xml"},
      {"C:\\Diag\\Modules\\Brundelquaxite.dll", "C:\\Diag\\Modules\\Brundelquaxite.xml"},
      {"C:\\Diag/Modules/x.dll", "C:\\Diag/Modules/Brundelquaxite.xml"},
      {"\\\\server\\share\\Brundelquaxite.dll", "\\\\server\\share\\Brundelquaxite.xml"},
      {"/a.b/no_extension", "/a.b/Brundelquaxite.xml"},
      {"C:Brundelquaxite.dll", "C:/Brundelquaxite.xml"},
      {"Brundelquaxite.so", "/Brundelquaxite.xml"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modulePath);
    EXPECT_EQ(bqx::ConfigurationPathBeside(c.modulePath), c.configurationPath);
  }
  // In the test program the code's own file is the program itself.
  EXPECT_EQ(bqx::ConfigurationPath(), (fs::canonical("/proc/self/exe").parent_path() / "Brundelquaxite.xml").string());
}

TEST(ConfigLoadingTest, UnusableFilesWalkNothingAndTraceNothing) {
  TempDir dir;
  const fs::path empty = dir.Path() / "empty.xml";
  WriteFile(empty, "");
  const fs::path folder = dir.Path() / "folder.xml";
  fs::create_directory(folder);
  const fs::path unreadable = dir.Path() / "unreadable.xml";
  // The content is a usable document on purpose, so that only the permissions can keep the load
  // from giving an object.
  WriteFile(unreadable, kCnhOnly);
  chmod(unreadable.c_str(), 0);
  struct Case {
    const char* what;
    std::string path;
  };
  std::vector<Case> cases = {
      {"missing", (dir.Path() / "missing.xml").string()},
      {"empty", empty.string()},
      {"a folder", folder.string()},
      {"no path", ""},
  };
  // A superuser reads files regardless of their permissions.
  if (geteuid() != 0) cases.push_back({"unreadable", unreadable.string()});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TraceRecorder trace;
    EXPECT_TRUE(bqx::LoadConfigurationFile(c.path).empty());
    EXPECT_TRUE(trace.Messages().empty());
  }
}

TEST(ConfigLoadingTest, PathsLongerThanAnyFixedBufferAreRead) {
  TempDir dir;
  // Grows the path by 101 bytes a step until it has at least 1200, with folder names of 100 bytes
  // because Linux file systems commonly limit a single name to 255.
  fs::path folder = dir.Path();
  while (folder.string().size() < 1200) folder /= std::string(100, 'd');
  fs::create_directories(folder);
  const fs::path file = folder / "Brundelquaxite.xml";
  WriteFile(file, kCnhOnly);
  TraceRecorder trace;
  const bqx::SAlgoObjects algos = bqx::LoadConfigurationFile(file.string());
  ASSERT_EQ(algos.size(), 1u);
  EXPECT_EQ(algos[0]->GetAlgoId(), 2);
}

TEST(ConfigLoadingTest, EightBitDocumentReachesTheAlgorithmByteForByte) {
  // The declaration names ISO-8859-1; the bytes must still arrive unconverted
  // (\xe9 stays one byte, never the two bytes of its UTF-8 form).
  const std::string name = "Cod\xe9_ISO";
  TempDir dir;
  const fs::path file = dir.Path() / "Brundelquaxite.xml";
  // The literal is split after \xef because a hex escape would also take in the "a" that follows.
  WriteFile(file,
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
            "<!-- r\xe9glage -->\n"
            "<BRUNDELQUAXITE><SHORT_NAME>Atelier</SHORT_NAME><ALGORITHMS><ALGORITHM>"
            "<ID>1</ID><SHORT_NAME>F\xef"
            "at</SHORT_NAME><ISOCODE_NAME>" +
                name + "</ISOCODE_NAME></ALGORITHM></ALGORITHMS></BRUNDELQUAXITE>\n");
  TraceRecorder trace;
  const bqx::SAlgoObjects algos = bqx::LoadConfigurationFile(file.string());
  ASSERT_EQ(algos.size(), 1u);
  const auto* fiat = dynamic_cast<const CFiatAlgo*>(algos[0].get());
  ASSERT_NE(fiat, nullptr);
  EXPECT_EQ(fiat->GetParameters().isoCodeName, name);
  // Labels, texts and line ends are separate messages: 0 to 2 make the ID line, 3 is the
  // SHORT_NAME label and 4 its text.
  EXPECT_EQ(trace.Messages().at(4),
            "F\xef"
            "at");
  EXPECT_EQ(trace.Messages().back(), "  ISOCODE_NAME: " + name + "\n");

  // The host's 8-bit record names the parameter with the same bytes.
  const std::string record = "1|" + name + "|A1|2|7|ECU_A|1|" + name + "|A1|8|ECU_B|1|" + name + "|B2";
  char out[32] = {};
  // Goes in as the capacity, 32, and comes back as the length of the answer, 7 for "7|ECU_A".
  int32_t outLen = sizeof out;
  EXPECT_TRUE(algos[0]->FindVariant(record.data(), static_cast<int32_t>(record.size()), out, &outLen));
  EXPECT_EQ(std::string(out, static_cast<size_t>(outLen)), "7|ECU_A");
}

}  // namespace
