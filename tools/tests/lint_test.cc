#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "interface/router.h"
#include "support/example_algorithms.h"
#include "support/temp_dir.h"
#include "tools/explain_report.h"
#include "tools/tests/module_folder.h"
#include "tools/tests/tool_runner.h"

namespace {

namespace fs = std::filesystem;

struct SPair {
  std::string name;
  std::string value;
};

std::string PartText(const std::vector<SPair>& part) {
  std::string text = std::to_string(part.size());
  for (const SPair& p : part) text += "|" + p.name + "|" + p.value;
  return text;
}

class LintTest : public ModuleFolderTest {
 protected:
  void SetUp() override {
    ModuleFolderTest::SetUp();
    AddExampleAlgorithms(router);
  }

  SToolRun Lint(std::vector<std::string> args) const { return RunCommand("lint", std::move(args)); }

  // The library's own answer to part with these candidates, in this process.
  std::string Answer(int32_t algoId, const std::string& part, const std::string& candidates) {
    tool::SExplainReport report;
    tool::ExplainRecord(router.FindAlgo(algoId), part + "|" + candidates, report);
    return report.found ? report.answer : "-";
  }

  CRouter router;
};

// Small candidate sets over each rule's names, one other name and two
// values (written three ways), with the answers 1|V0, 2|V1, ...
std::string RandomCandidates(std::mt19937& random, const std::vector<std::string>& names,
                             std::vector<SPair>& pool) {
  auto pick = [&random](size_t n) { return static_cast<size_t>(random() % n); };
  static const char* const kValues[] = {"1", "2", "1", "0x1"};
  const size_t count = 1 + pick(4);
  std::string text = std::to_string(count);
  for (size_t i = 0; i < count; ++i) {
    const size_t expected = pick(3);
    text += "|" + std::to_string(i + 1) + "|V" + std::to_string(i) + "|" + std::to_string(expected);
    for (size_t j = 0; j < expected; ++j) {
      const SPair p{names[pick(names.size())], kValues[pick(4)]};
      text += "|" + p.name + "|" + p.value;
      bool seen = false;
      for (const SPair& q : pool) seen = seen || (q.name == p.name && q.value == p.value);
      if (!seen) pool.push_back(p);
    }
  }
  return text;
}

// lint's verdicts agree with brute force: a candidate is selectable exactly
// when some identification part of up to three parameters, built from the
// candidates' own names and values (and one value that none expects), makes
// the library choose it; and the part lint gives does choose it.
TEST_F(LintTest, VerdictsAgreeWithBruteForce) {
  struct SRule {
    int32_t algoId;
    std::vector<std::string> names;
  };
  const SRule rules[] = {
      {1, {"IsoCode", "Other"}},
      {10, {"DiagVersion", "SoftVersion1", "Other"}},
      {11, {"A", "B"}},
      {20, {"DIAG", "MB_NUMBER", "Other"}},
  };
  std::mt19937 random(20261223);
  for (const SRule& rule : rules) {
    for (int round = 0; round < 30; ++round) {
      std::vector<SPair> pool;
      const std::string candidates = RandomCandidates(random, rule.names, pool);
      pool.push_back({rule.names[0], "~"});
      SCOPED_TRACE(std::to_string(rule.algoId) + " " + candidates);
      const SToolRun run = Lint({"--json", std::to_string(rule.algoId), "0|" + candidates});
      ASSERT_NE(run.status, 2) << run.err;

      std::vector<std::string> reachable;
      std::vector<std::vector<SPair>> parts{{}};
      for (size_t length = 0; length < 3; ++length) {
        const size_t from = parts.size();
        for (size_t k = 0; k < from; ++k) {
          if (parts[k].size() != length) continue;
          for (const SPair& p : pool) {
            std::vector<SPair> longer = parts[k];
            longer.push_back(p);
            parts.push_back(longer);
          }
        }
      }
      for (const std::vector<SPair>& part : parts) reachable.push_back(Answer(rule.algoId, PartText(part), candidates));

      std::istringstream lines(run.out);
      std::string line;
      size_t seen = 0;
      while (std::getline(lines, line)) {
        const size_t at = line.find("{\"place\": ");
        if (at == std::string::npos) continue;
        const size_t place = std::stoul(line.substr(at + 10));
        const std::string answer = std::to_string(place) + "|V" + std::to_string(place - 1);
        bool bruteForce = false;
        for (const std::string& a : reachable) bruteForce = bruteForce || a == answer;
        const bool selectable = line.find("\"selectable\": true") != std::string::npos;
        EXPECT_EQ(selectable, bruteForce) << line;
        if (selectable) {
          const size_t partAt = line.find("\"part\": \"") + 9;
          const std::string part = line.substr(partAt, line.find('"', partAt) - partAt);
          EXPECT_EQ(Answer(rule.algoId, part, candidates), answer) << line;
        }
        ++seen;
      }
      EXPECT_GT(seen, 0u) << run.out;
    }
  }
}

// Each kind of verdict, warning and summary, in words.
TEST_F(LintTest, ReportsEachKindOfVerdictAndWarning) {
  struct SCase {
    const char* name;
    std::string algoId;
    std::string record;
    int status;
    std::vector<std::string> lines;  // each must appear in the report
  };
  const SCase cases[] = {
      {"all selectable", "11", "0|2|7|A|1|A|1|8|B|0", 0,
       {"#1 7|A: selectable with 1|A|1\n",
        "#2 8|B (default, expects nothing): selectable with 0 (no identification parameter)\n",
        "2 candidates, 2 selectable, 0 never selectable, 0 warnings\n"}},
      {"sorting rule: shadowed by a subset", "11", "0|2|7|A|1|A|1|8|B|2|A|1|A|1", 1,
       {"#1 7|A: never selectable: shadowed: with 1|A|1 the rule chooses 8|B", "#2 8|B: selectable with 2|A|1|A|1"}},
      {"ISO rule: the same ISO code twice", "1", "0|2|7|A|1|IsoCode|5|8|B|1|IsoCode|5", 1,
       {"#1 7|A: never selectable: ties with #2 8|B (with 1|IsoCode|5: ambiguous",
        "#2 8|B: never selectable: ties with #1 7|A (", "2 candidates, 0 selectable, 2 never selectable"}},
      {"ISO rule: the ISO code twice in one candidate", "1", "0|1|7|A|2|IsoCode|5|IsoCode|5", 1,
       {"#1 7|A: never selectable: with 1|IsoCode|5: ambiguous: 2 expected parameters carry"}},
      {"level rule: a tie at the only level", "10", "0|3|7|A|1|DiagVersion|1|8|B|1|DiagVersion|1|9|C|1|DiagVersion|2",
       1,
       {"#1 7|A: never selectable: ties with #2 8|B (with 1|DiagVersion|1: ambiguous",
        "#3 9|C: selectable with 1|DiagVersion|2\n"}},
      {"positional rule: a tie in the group of DIAG alone, passed over with a second value", "20",
       "0|3|7|A|1|DIAG|1|8|B|1|DIAG|1|9|C|2|DIAG|1|MB_NUMBER|2", 1,
       {"#1 7|A: never selectable: ties with #2 8|B (with 1|DIAG|1", "#3 9|C: selectable with 2|DIAG|1|MB_NUMBER|2"}},
      {"ISO rule: no ISO code", "1", "0|1|7|A|1|Other|5", 1,
       {"#1 7|A: never selectable: expects no IsoCode, so it never carries the ISO code"}},
      {"level rule: a name it never counts", "10", "0|1|7|A|1|Other|5", 1,
       {"#1 7|A: never selectable: expects Other, which the rule never counts"}},
      {"positional rule: an unknown shape", "20", "0|2|7|A|1|MB_NUMBER|5|8|B|2|MB_NUMBER|5|DIAG|1", 1,
       {"#1 7|A: selectable with 1|MB_NUMBER|5",
        "#2 8|B: never selectable: the positional rule knows only DIAG then MB_NUMBER"}},
      {"silent misses", "11", "0|3|7|A|1|SW|0A12|8|B|1|SW|0x0a12|9|C|1|sw |1", 1,
       {"warning: #2 SW = \"0x0a12\" differs from \"0A12\" of #1 only in letter case, blanks or hex spelling\n",
        "warning: #3 name \"sw \" differs from \"SW\" of #1 only in letter case or blanks\n",
        "3 candidates, 3 selectable, 0 never selectable, 3 warnings\n"}},
      {"an algorithm that never answers", "2", "0|2|7|A|0|8|B|0", 1,
       {"=algorithm 2 (CCNHAlgo) never answers, so none of the 2 candidates can ever be chosen\n"}},
  };
  for (const SCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SToolRun run = Lint({c.algoId, c.record});
    EXPECT_EQ(run.status, c.status) << run.err;
    for (const std::string& line : c.lines) {
      if (line[0] == '=') {
        EXPECT_EQ(run.out, line.substr(1));
      } else {
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
      }
    }
  }
}

// A batch: each record's report under its line, lines that cannot be
// linted named on standard error (exit status 2), and the totals; with
// --json one document a line.
TEST_F(LintTest, ABatchReportsEachRecordAndTheTotals) {
  const std::string batch =
      "# data\n"
      "11\t0|2|7|A|1|A|1|8|B|1|A|1\n"
      "\n"
      "1\t0|1|7|A|1|IsoCode|5\t7|A\r\n"
      "99\t0|1|1|A|0\n"
      "11\tgarbage\n";
  const fs::path file = dir.Path() / "batch.tsv";
  std::ofstream(file, std::ios::binary) << batch;
  const SToolRun run = Lint({"--batch", file.string()});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out,
            "line 2: algorithm 11 (CPsaAlgo)\n"
            "#1 7|A: selectable with 1|A|1\n"
            "#2 8|B: never selectable: shadowed: with 1|A|1 the rule chooses 7|A: chosen: the first candidate after "
            "the sort (most expected parameters first) that agrees completely\n"
            "2 candidates, 1 selectable, 1 never selectable, 0 warnings\n"
            "line 4: algorithm 1 (CFiatAlgo)\n"
            "#1 7|A: selectable with 1|IsoCode|5\n"
            "1 candidates, 1 selectable, 0 never selectable, 0 warnings\n"
            "2 records: 3 candidates, 2 selectable, 1 never selectable, 0 warnings\n");
  EXPECT_EQ(run.err,
            "ecu-identify: line 5: algorithm ID 99 is not configured\n"
            "ecu-identify: line 6: the record could not be parsed, so it has no candidates\n");

  std::ofstream(file, std::ios::binary) << "1\t0|1|7|A|1|IsoCode|5\n11\t0|1|7|A|1|A|1\n";
  const SToolRun clean = Lint({"--batch", file.string()});
  EXPECT_EQ(clean.status, 0) << clean.err;
  EXPECT_NE(clean.out.find("2 records: 2 candidates, 2 selectable, 0 never selectable, 0 warnings\n"),
            std::string::npos)
      << clean.out;
  const SToolRun json = Lint({"--json", "--batch", file.string()});
  EXPECT_EQ(json.status, 0) << json.err;
  ASSERT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 2) << json.out;
  EXPECT_EQ(json.out.find("{\"configuration\": "), 0u) << json.out;
  EXPECT_NE(json.out.find("\n{\"configuration\": "), std::string::npos) << json.out;
}

}  // namespace
