#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "interface/router.h"
#include "support/example_algorithms.h"
#include "support/lint_records.h"
#include "support/temp_dir.h"
#include "analysis/explain_report.h"
#include "analysis/lint_report.h"
#include "tools/tests/module_folder.h"
#include "tools/tests/tool_runner.h"

using bqx::CAlgo;
using bqx::CRouter;

namespace {

namespace fs = std::filesystem;

using tool::SPair;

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
// values (written three ways), with answers from a small pool so that texts
// are shared, exact copies of earlier rows, and candidates that expect two
// values of one name.
struct SCandidateSet {
  std::string text;    // the candidates as lint gets them
  std::string tagged;  // the same with each name made unique ("N#place"), which no rule looks at
  std::vector<std::string> rows;
};

SCandidateSet RandomCandidates(std::mt19937& random, const std::vector<std::string>& names, std::vector<SPair>& pool) {
  auto pick = [&random](size_t n) { return static_cast<size_t>(random() % n); };
  static const char* const kValues[] = {"1", "2", "1", "0x1"};
  const size_t count = 1 + pick(5);
  std::vector<std::pair<std::string, std::string>> rows;  // ID|name, expectations
  for (size_t i = 0; i < count; ++i) {
    if (i > 0 && pick(4) == 0) {
      rows.push_back(rows[pick(i)]);  // an exact copy of an earlier row
      continue;
    }
    const size_t expected = pick(4);
    std::string tail = std::to_string(expected);
    for (size_t j = 0; j < expected; ++j) {
      const SPair p{names[pick(names.size())], kValues[pick(4)]};
      tail += "|" + p.name + "|" + p.value;
      bool seen = false;
      for (const SPair& q : pool) seen = seen || (q.name == p.name && q.value == p.value);
      if (!seen) pool.push_back(p);
    }
    rows.push_back({std::to_string(1 + pick(2)) + "|V" + std::to_string(pick(2)), tail});
  }
  SCandidateSet set;
  set.text = set.tagged = std::to_string(count);
  for (size_t i = 0; i < rows.size(); ++i) {
    set.text += "|" + rows[i].first + "|" + rows[i].second;
    set.tagged += "|" + rows[i].first + "#" + std::to_string(i + 1) + "|" + rows[i].second;
    set.rows.push_back(rows[i].first + "|" + rows[i].second);
  }
  return set;
}

// Every identification part of up to three parameters from pool.
std::vector<std::vector<SPair>> PartsOf(const std::vector<SPair>& pool) {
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
  return parts;
}

// The place (from 1) an answer of the tagged candidates names, 0 for none.
size_t PlaceOf(const std::string& answer) {
  const size_t hash = answer.rfind('#');
  return hash == std::string::npos ? 0 : std::stoul(answer.substr(hash + 1));
}

struct SRuleNames {
  int32_t algoId;
  std::vector<std::string> names;
};

const SRuleNames kRules[] = {
    {1, {"IsoCode", "Other"}},
    {10, {"DiagVersion", "SoftVersion1", "Other"}},
    {11, {"A", "B"}},
    {20, {"DIAG", "MB_NUMBER", "Other"}},
};

// lint's verdicts, by place, agree with brute force: a candidate is
// selectable exactly when some identification part of up to three
// parameters, built from the candidates' own names and values (and one value
// that none expects), makes the library choose that place; the part lint
// gives does; and a candidate with an exact earlier copy is that copy's
// duplicate. The index alone is judged (no check by the library), and so is
// the built tool (which checks every verdict of so small a record).
TEST_F(LintTest, VerdictsByPlaceAgreeWithBruteForce) {
  std::mt19937 random(20261224);
  for (const SRuleNames& rule : kRules) {
    CAlgo* algo = router.FindAlgo(rule.algoId);
    for (int round = 0; round < 60; ++round) {
      std::vector<SPair> pool;
      const SCandidateSet set = RandomCandidates(random, rule.names, pool);
      pool.push_back({rule.names[0], "~"});
      SCOPED_TRACE(std::to_string(rule.algoId) + " " + set.text);

      std::vector<bool> reachable(set.rows.size() + 1, false);
      for (const std::vector<SPair>& part : PartsOf(pool)) {
        reachable[PlaceOf(Answer(rule.algoId, PartText(part), set.tagged))] = true;
      }

      tool::SLintResult result;
      tool::LintRecord(algo, "0|" + set.text, 0, result);
      ASSERT_TRUE(result.parsed) << result.parseText;
      ASSERT_EQ(result.verdicts.size(), set.rows.size());
      for (size_t i = 0; i < set.rows.size(); ++i) {
        SCOPED_TRACE("#" + std::to_string(i + 1) + " " + result.verdicts[i].why);
        const bool selectable = result.verdicts[i].kind == tool::EKind::kSelectable;
        EXPECT_EQ(selectable, reachable[i + 1]);
        if (selectable) {
          EXPECT_EQ(PlaceOf(Answer(rule.algoId, PartText(result.verdicts[i].part), set.tagged)), i + 1);
        }
        // Of exact copies, one stands for all (the first in the record; under
        // the sorting rule the first after its sort) and the others are its
        // duplicates.
        std::vector<size_t> copies;
        for (size_t k = 0; k < set.rows.size(); ++k) {
          if (set.rows[k] == set.rows[i]) copies.push_back(k);
        }
        size_t standing = 0;
        for (size_t k : copies) standing += result.verdicts[k].kind == tool::EKind::kDuplicate ? 0 : 1;
        EXPECT_EQ(standing, 1u);
        const size_t of = result.verdicts[i].duplicateOf;
        if (result.verdicts[i].kind == tool::EKind::kDuplicate) {
          ASSERT_LT(of, set.rows.size());
          EXPECT_EQ(set.rows[of], set.rows[i]);
          EXPECT_NE(result.verdicts[of].kind, tool::EKind::kDuplicate);
          if (rule.algoId != 11) {
            EXPECT_LT(of, i);
          }
        } else {
          EXPECT_EQ(of, tool::kNoPlace);
        }
      }

      if (round % 6 != 0) continue;
      const SToolRun run = Lint({"--json", std::to_string(rule.algoId), "0|" + set.text});
      ASSERT_NE(run.status, 2) << run.err;
      size_t seen = 0;
      for (size_t at = run.out.find("{\"place\": "); at != std::string::npos;
           at = run.out.find("{\"place\": ", at + 1)) {
        const size_t place = std::stoul(run.out.substr(at + 10));
        const bool selectable = run.out.compare(run.out.find("\"selectable\": ", at) + 14, 4, "true") == 0;
        EXPECT_EQ(selectable, reachable[place]) << run.out.substr(at, run.out.find('\n', at) - at);
        ++seen;
      }
      EXPECT_EQ(seen, set.rows.size()) << run.out;
    }
  }
}

// Large records of every rule, with values drawn from half as many as there
// are candidates or (alike) all the same, so that every candidate ties with
// all others: every candidate gets its verdict, and the listed others of a
// reason stay a few, however many there are. (That lint's cost per candidate
// stays flat as records grow is timed by the benchmark, scripts/bench --lint.)
TEST_F(LintTest, LargeRecordsGetAVerdictPerCandidateWithShortReasons) {
  const size_t count = 20000;
  for (const bool alike : {false, true}) {
    for (int32_t algoId : {1, 10, 11, 20}) {
      SCOPED_TRACE(std::to_string(algoId) + (alike ? " alike" : ""));
      tool::SLintResult result;
      tool::LintRecord(router.FindAlgo(algoId), LintGrowthRecord(algoId, count, alike), 0, result);
      ASSERT_TRUE(result.parsed) << result.parseText;
      ASSERT_EQ(result.candidates.size(), count);
      ASSERT_EQ(result.verdicts.size(), count);
      size_t longest = 0;
      for (const tool::SVerdict& verdict : result.verdicts) longest = std::max(longest, verdict.why.size());
      // A few places and "and N more": never a list of thousands.
      EXPECT_LT(longest, 1000u);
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
      {"all selectable",
       "11",
       "0|2|7|A|1|A|1|8|B|0",
       0,
       {"#1 7|A: selectable with 1|A|1\n",
        "#2 8|B (default, expects nothing): selectable with 0 (no identification parameter)\n",
        "2 candidates, 2 selectable, 0 never selectable, 0 warnings\n"}},
      {"sorting rule: shadowed by a subset",
       "11",
       "0|2|7|A|1|A|1|8|B|2|A|1|A|1",
       1,
       {"#1 7|A: never selectable: shadowed: with 1|A|1 the rule chooses #2 8|B, which comes first after the sort",
        "#2 8|B: selectable with 2|A|1|A|1"}},
      {"ISO rule: the same ISO code twice",
       "1",
       "0|2|7|A|1|IsoCode|5|8|B|1|IsoCode|5",
       1,
       {"#1 7|A: never selectable: ties with #2 8|B (with 1|IsoCode|5: 2 expected parameters carry the ISO code",
        "#2 8|B: never selectable: ties with #1 7|A (", "2 candidates, 0 selectable, 2 never selectable"}},
      {"ISO rule: the ISO code twice in one candidate",
       "1",
       "0|1|7|A|2|IsoCode|5|IsoCode|5",
       1,
       {"#1 7|A: never selectable: expects IsoCode = \"5\" more than once, and exactly one expected parameter may "
        "carry the ISO code"}},
      {"a duplicated row: the rule always takes the first",
       "11",
       "0|3|42|V23|2|IsoCode|A7|IsoCode|3|42|V23|2|IsoCode|A7|IsoCode|3|40|V23|0",
       1,
       {"#1 42|V23: selectable with 2|IsoCode|A7|IsoCode|3\n",
        "#2 42|V23: never selectable: duplicate of #1 42|V23: the same ID, name and expectations\n",
        "3 candidates, 2 selectable, 1 never selectable"}},
      {"two values of one name never agree, whatever shares its text",
       "10",
       "0|2|54|V52|2|SoftVersion1|2|SoftVersion1|0x2|54|V52|1|SoftVersion1|2",
       1,
       {"#1 54|V52: never selectable: expects two values of SoftVersion1 (\"2\" and \"0x2\"), and the rule compares "
        "one: it never agrees completely\n",
        "#2 54|V52: selectable with 1|SoftVersion1|2\n"}},
      {"names and values are escaped in the text",
       "11",
       "0|1|7|A\tB\x01|1|N\"|v\\\n",
       0,
       {"#1 7|A\\tB\\x01: selectable with 1|N\\\"|v\\\\\\n\n"}},
      {"level rule: a tie at the only level",
       "10",
       "0|3|7|A|1|DiagVersion|1|8|B|1|DiagVersion|1|9|C|1|DiagVersion|2",
       1,
       {"#1 7|A: never selectable: ties with #2 8|B (with 1|DiagVersion|1: both qualify at level 1",
        "#3 9|C: selectable with 1|DiagVersion|2\n"}},
      {"positional rule: a tie in the group of DIAG alone, passed over with a second value",
       "20",
       "0|3|7|A|1|DIAG|1|8|B|1|DIAG|1|9|C|2|DIAG|1|MB_NUMBER|2",
       1,
       {"#1 7|A: never selectable: ties with #2 8|B (with 1|DIAG|1", "#3 9|C: selectable with 2|DIAG|1|MB_NUMBER|2"}},
      {"ISO rule: no ISO code",
       "1",
       "0|1|7|A|1|Other|5",
       1,
       {"#1 7|A: never selectable: expects no IsoCode, so it never carries the ISO code"}},
      {"level rule: a name it never counts",
       "10",
       "0|1|7|A|1|Other|5",
       1,
       {"#1 7|A: never selectable: expects Other, which the rule never counts"}},
      {"positional rule: an unknown shape",
       "20",
       "0|2|7|A|1|MB_NUMBER|5|8|B|2|MB_NUMBER|5|DIAG|1",
       1,
       {"#1 7|A: selectable with 1|MB_NUMBER|5",
        "#2 8|B: never selectable: the positional rule knows only DIAG then MB_NUMBER"}},
      {"silent misses",
       "11",
       "0|3|7|A|1|SW|0A12|8|B|1|SW|0x0a12|9|C|1|sw |1",
       1,
       {"warning: #2 SW = \"0x0a12\" differs from \"0A12\" of #1 only in letter case, blanks or hex spelling\n",
        "warning: #3 name \"sw \" differs from \"SW\" of #1 only in letter case or blanks\n",
        "3 candidates, 3 selectable, 0 never selectable, 2 warnings\n"}},
      {"an algorithm that never answers",
       "2",
       "0|2|7|A|0|8|B|0",
       1,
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

// A batch: each record's report under its line (a record that cannot be
// parsed says so), lines that cannot be linted named on standard error
// (exit status 2), and the totals; with --json one document a line.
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
            "#2 8|B: never selectable: shadowed: with 1|A|1 the rule chooses #1 7|A, which comes first after the sort "
            "(most expected parameters first) and agrees completely\n"
            "2 candidates, 1 selectable, 1 never selectable, 0 warnings\n"
            "line 4: algorithm 1 (CFiatAlgo)\n"
            "#1 7|A: selectable with 1|IsoCode|5\n"
            "1 candidates, 1 selectable, 0 never selectable, 0 warnings\n"
            "line 6: algorithm 11 (CPsaAlgo)\n"
            "the record could not be parsed (failed: no candidate group follows the 0 identification parameters), "
            "so it has no candidates\n"
            "0 candidates, 0 selectable, 0 never selectable, 0 warnings\n"
            "3 records (1 not parsed): 3 candidates, 2 selectable, 1 never selectable, 0 warnings\n");
  EXPECT_EQ(run.err, "ecu-identify: line 5: algorithm ID 99 is not configured in " + ConfigurationFile() +
                         " (see 'ecu-identify check-config')\n");

  std::ofstream(file, std::ios::binary) << "1\t0|1|7|A|1|IsoCode|5\n11\t0|1|7|A|1|A|1\n";
  const SToolRun clean = Lint({"--batch", file.string()});
  EXPECT_EQ(clean.status, 0) << clean.err;
  EXPECT_NE(clean.out.find("2 records: 2 candidates, 2 selectable, 0 never selectable, 0 warnings\n"),
            std::string::npos)
      << clean.out;
  const SToolRun json = Lint({"--json", "--batch", file.string()});
  EXPECT_EQ(json.status, 0) << json.err;
  ASSERT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 2) << json.out;
  // Each document carries its line.
  EXPECT_EQ(json.out.find("{\"line\": 1, \"configuration\": "), 0u) << json.out;
  EXPECT_NE(json.out.find("\n{\"line\": 2, \"configuration\": "), std::string::npos) << json.out;

  // An empty batch is no cases, and a folder no batch.
  std::ofstream(file, std::ios::binary) << "# nothing yet\n";
  const SToolRun empty = Lint({"--batch", file.string()});
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.err, "ecu-identify: no cases\n");
  const SToolRun folder = Lint({"--batch", dir.Path().string()});
  EXPECT_EQ(folder.status, 2);
  EXPECT_EQ(folder.err, "ecu-identify: cannot read batch file " + dir.Path().string() + ": Is a directory\n");
}

}  // namespace
