#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/small_records.h"
#include "support/temp_dir.h"
#include "tools/tests/module_folder.h"
#include "tools/tests/tool_runner.h"

namespace {

namespace fs = std::filesystem;

// One row of the side-by-side table.
struct SAllRow {
  std::string algoId;
  std::string answer;
  std::string outcome;
};

// The table's rows, cut at the columns its header gives.
std::vector<SAllRow> TableRows(const std::string& out) {
  std::vector<SAllRow> rows;
  std::istringstream lines(out);
  std::string line;
  std::getline(lines, line);  // configuration
  std::getline(lines, line);  // header
  const size_t answerAt = line.find("answer");
  const size_t outcomeAt = line.find("outcome");
  while (std::getline(lines, line) && line.compare(0, 5, "check") != 0) {
    SAllRow row;
    row.algoId = line.substr(0, line.find(' '));
    row.answer = line.substr(answerAt, line.find(' ', answerAt) - answerAt);
    row.outcome = line.substr(outcomeAt);
    rows.push_back(row);
  }
  return rows;
}

class ExplainAllTest : public ModuleFolderTest {
 protected:
  SToolRun Run(std::vector<std::string> args) const { return RunCommand("explain", std::move(args)); }
};

// Each row is what explain says under that ID alone, and the rows are every
// configured ID in the configuration's order: over generated records, the
// row's outcome line and answer equal the single report's, and the exit
// status is 0 exactly when some algorithm answers.
TEST_F(ExplainAllTest, EachRowIsTheSingleReportsOutcome) {
  const std::vector<std::string> configured = {"1", "2", "10", "11", "20"};
  std::mt19937 random(20261223);
  for (int round = 0; round < 25; ++round) {
    const std::string record = RandomSmallRecord(random);
    SCOPED_TRACE(record);
    const SToolRun all = Run({"--all", record});
    ASSERT_NE(all.out.find("gives the same answers"), std::string::npos) << all.out << all.err;
    const std::vector<SAllRow> rows = TableRows(all.out);
    ASSERT_EQ(rows.size(), configured.size()) << all.out;
    bool anyFound = false;
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].algoId, configured[i]);
      const SToolRun single = Run({rows[i].algoId, record});
      EXPECT_NE(single.out.find("\noutcome: " + rows[i].outcome + "\n"), std::string::npos) << rows[i].outcome << "\n"
                                                                                            << single.out;
      const std::string answer = rows[i].answer == "-" ? "none" : rows[i].answer;
      EXPECT_NE(single.out.find("\nanswer: " + answer), std::string::npos) << single.out;
      anyFound = anyFound || rows[i].answer != "-";
    }
    EXPECT_EQ(all.status, anyFound ? 0 : 1);
  }
}

// The JSON form carries the same rows: ID, kind, outcome words and answer.
TEST_F(ExplainAllTest, JsonCarriesTheSameRows) {
  const std::string record = "1|IsoCode|4711|2|7|ECU_A|1|IsoCode|4711|9|ECU_B|1|IsoCode|4712";
  const SToolRun text = Run({"--all", record});
  const SToolRun json = Run({"--all", "--json", record});
  ASSERT_EQ(json.status, text.status) << json.err;
  for (const SAllRow& row : TableRows(text.out)) {
    std::string outcome;
    for (char c : row.outcome) outcome += c == '"' ? std::string("\\\"") : std::string(1, c);
    const std::string answer = row.answer == "-" ? "null" : "\"" + row.answer + "\"";
    EXPECT_NE(json.out.find("{\"id\": " + row.algoId + ", "), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"outcome\": \"" + outcome + "\", \"answer\": " + answer), std::string::npos)
        << row.algoId << "\n"
        << json.out;
  }
  EXPECT_NE(json.out.find("\"kind\": \"never-answers\""), std::string::npos) << json.out;
}

}  // namespace
