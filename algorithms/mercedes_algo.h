#ifndef BQX_ALGORITHMS_MERCEDES_ALGO_H
#define BQX_ALGORITHMS_MERCEDES_ALGO_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/algo.h"

namespace bqx {

// The expected-parameter names the groups recognise. They are fixed: the
// configured names only say what the host calls its own parameters.
inline constexpr char kMercedesDiag[] = "DIAG";
inline constexpr char kMercedesMbNumber[] = "MB_NUMBER";

// One group of the rule: it applies when the record has identCount
// identification parameters; its candidates expect exactly expectedCount
// parameters, named names[k] in this order, each with the value of
// identification parameter values[k] (compared by position).
struct SMercedesGroup {
  size_t identCount;
  size_t expectedCount;
  const char* names[2];
  size_t values[2];
};

// The groups in falling precedence: group g is kMercedesGroups[g - 1]. A
// candidate falls into the first group whose shape and values it has. The
// rule, its words and its lint judgement all read this table.
inline constexpr SMercedesGroup kMercedesGroups[] = {
    {2, 2, {kMercedesDiag, kMercedesMbNumber}, {0, 1}}, {2, 1, {kMercedesDiag, nullptr}, {0, 0}},
    {2, 1, {kMercedesMbNumber, nullptr}, {1, 0}},       {1, 1, {kMercedesDiag, nullptr}, {0, 0}},
    {1, 1, {kMercedesMbNumber, nullptr}, {0, 0}},
};
inline constexpr size_t kMercedesGroupCount = sizeof(kMercedesGroups) / sizeof(kMercedesGroups[0]);

struct SMercedesParameters {
  std::string diagName;
  std::string mbNumberName;
};

// The group kind of rule over the groups above, for the reports (CRule).
class CGroupRule : public CRule {
 public:
  const char* Kind() const override;
  bool Answers() const override;
  const char* ByPosition() const override;
  std::string CandidateWords(const CAlgo& algo, const SDecision& decision, size_t place) const override;
  void Notes(const CAlgo& algo, const SDecision& decision, std::vector<std::string>& notes) const override;
  void Judge(const SLintCase& lint, std::vector<SLintVerdict>& verdicts) const override;
};

// Algorithm ID 20: candidates expecting "DIAG" and/or "MB_NUMBER", compared
// by position with the first and second identification values, in five
// groups of falling precedence; a group answers only with a single member.
class CMercedesAlgo : public CAlgo {
 public:
  CMercedesAlgo(int32_t id, const SMercedesParameters& parameters);

  bool FindVariant(const char* data, int32_t len, char* out, int32_t* outLen) override;
  // Puts every candidate into its group; the first group, in the order 1 to
  // 5, with exactly one member answers.
  SEcuVariant* SelectVariant() override;
  const CRule& Rule() const override;

  const SMercedesParameters& GetParameters() const { return parameters; }

 private:
  // The group (1 to 5) a candidate falls into, 0 for none, given the number
  // of identification parameters and their first two values.
  int GroupOf(const SEcuVariant& variant, size_t identCount, std::string_view p0, std::string_view p1) const;

  SMercedesParameters parameters;
};

}  // namespace bqx

#endif  // BQX_ALGORITHMS_MERCEDES_ALGO_H
