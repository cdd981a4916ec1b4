#ifndef BQX_CORE_RULE_H
#define BQX_CORE_RULE_H

#include <cstddef>
#include <string>
#include <vector>

#include "core/decision.h"
#include "core/rule_lint.h"

namespace bqx {

class CAlgo;

// What a rule tells the reports about itself, beside the decision record its
// evaluation fills: the words for a candidate as it saw it and the notes
// under its outcome (explain, report), and lint's judgement of which
// candidates it can ever choose. Each kind of rule has one, in the files of
// the algorithm that defines the kind (CAlgo::Rule gives an algorithm's);
// the reports reach a rule only through it. This base is the rule of an
// algorithm that reads the record and never answers. Stateless: the names a
// rule was configured with are the decision's lookedUp.
class CRule {
 public:
  // The rules are constants: built at compile time, with nothing to do at
  // exit (never deleted through this base, so the destructor is not virtual).
  constexpr CRule() = default;
  ~CRule() = default;

  CRule(const CRule&) = delete;
  CRule& operator=(const CRule&) = delete;

  // The kind's word: "iso-code", "level", "group", "first-agreeing", "none".
  virtual const char* Kind() const;
  // False for a rule that never answers.
  virtual bool Answers() const;
  // For a rule that compares the record's values by their position, not by
  // the parameter names it was configured with (which are read, and used
  // for nothing else than the trace): how it takes them, in words after "ID
  // N " ("takes the first and second identification parameters by
  // position"). Null for a rule that matches by the configured names.
  virtual const char* ByPosition() const;

  // The candidate at place of decision as the rule saw it, in words; empty
  // when the rule says nothing of it.
  virtual std::string CandidateWords(const CAlgo& algo, const SDecision& decision, size_t place) const;
  // The notes under the outcome (how the rule compares, the levels or
  // groups given up), appended to notes.
  virtual void Notes(const CAlgo& algo, const SDecision& decision, std::vector<std::string>& notes) const;

  // Lint's judgement: for every candidate of lint not already a duplicate,
  // whether some identification part makes the rule choose it (the smallest
  // such part) or why none does. Linear or close to it in the record.
  virtual void Judge(const SLintCase& lint, std::vector<SLintVerdict>& verdicts) const;
};

// How every text report shows a name or a value: a backslash, a double
// quote, each control byte and each byte that is no part of well-formed
// UTF-8 escaped (\\, \", \n, \r, \t, \xHH), so that no byte of it can pass
// for the report's own line ends or quotes, or reach a terminal as anything
// but text. Quote adds double quotes around it.
std::string Escape(const std::string& text);
std::string Quote(const std::string& text);
// The same escapes for the control bytes and the bytes that are no UTF-8
// alone, backslashes and quotes left as they are: for a text that is no
// value (a file name, a message of the tool).
std::string EscapeBytes(const std::string& text);

// The ids of the candidates at places of decision, "7, 9".
std::string IdList(const CAlgo& algo, const SDecision& decision, const std::vector<size_t>& places);

}  // namespace bqx

#endif  // BQX_CORE_RULE_H
