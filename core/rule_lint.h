#ifndef BQX_CORE_RULE_LINT_H
#define BQX_CORE_RULE_LINT_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What a rule's lint judgement (CRule::Judge) reads and writes: the
// candidates of a record as texts, an index of their expectations, and a
// verdict for each, with the helpers the judges share for their words.
namespace bqx {

constexpr size_t kNoLintPlace = static_cast<size_t>(-1);

// One expected parameter, or one of an identification part.
struct SLintPair {
  std::string name;
  std::string value;
};

// One candidate: its ID, its name and the parameters it expects.
struct SLintCandidate {
  int32_t id = 0;
  std::string name;
  std::vector<SLintPair> expected;

  std::string Answer() const { return std::to_string(id) + "|" + name; }
};

// An identification part as a record begins with it, "N|name|value|...".
std::string PartText(const std::vector<SLintPair>& part);

// A candidate's verdict, as lint's JSON "kind" names it.
enum class EVerdict {
  kSelectable,   // some identification part makes the rule choose this place
  kDuplicate,    // an exact copy of the candidate the rule sees first (duplicateOf)
  kNeverAgrees,  // its own expectations contradict each other under the rule
  kTies,         // always found together with others, and the rule then answers none
  kShadowed,     // the rule always chooses another candidate first
  kUnreachable,  // the rule never looks at it (a name it never counts, a shape it does not know)
};

struct SLintVerdict {
  EVerdict kind = EVerdict::kUnreachable;
  std::vector<SLintPair> part;  // selectable: the part that chooses it; ties, shadowed: the part tried
  bool hasPart = false;
  std::string why;                    // not selectable: why, in words
  size_t duplicateOf = kNoLintPlace;  // kDuplicate: the place it copies, from 0
};

// The candidates' expectations as numbers: each distinct name, value and
// (name, value) pair gets one, in the order they first occur. The texts are
// views of the candidates' own strings.
struct SInterned {
  std::vector<std::vector<uint32_t>> pairs;  // per candidate, in its order
  std::vector<SLintPair> pairText;           // by pair
  std::vector<uint32_t> pairName;            // by pair: its name
  std::vector<uint32_t> pairValue;           // by pair: its value
  std::vector<std::string_view> nameText;    // by name
  std::vector<std::string_view> valueText;   // by value
};
SInterned Intern(const std::vector<SLintCandidate>& candidates);

// What a judgement reads.
struct SLintCase {
  const std::vector<SLintCandidate>& candidates;  // in record order
  const SInterned& interned;
  const std::vector<std::string>& names;  // the names the rule looks up (SDecision::lookedUp)
  const std::vector<size_t>& sortedAt;    // each candidate's place in the order the rule sees them
  const std::string& unexpected;          // a value no candidate expects
};

// A 64-bit mix of a value into a running hash, and a hash of a few numbers.
uint64_t Mix(uint64_t hash, uint64_t value);
uint64_t HashOf(uint64_t seed, const std::vector<uint32_t>& ids);
std::vector<uint32_t> DistinctSorted(std::vector<uint32_t> ids);

// A candidate in a verdict's words: "#3 7|A".
std::string PlaceWords(size_t place, const std::string& answer);
inline std::string Place(const std::vector<SLintCandidate>& all, size_t i) { return PlaceWords(i, all[i].Answer()); }

// The other candidates of some groups (each in record order), for a
// reason: the first few, and how many there are. Collecting them costs at
// most a few places per group, however large, so that a record of many
// candidates alike stays linear.
struct SOthers {
  static constexpr size_t kListed = 5;  // places listed in one reason at most
  std::vector<size_t> listed;
  size_t count = 0;

  void Add(const std::vector<size_t>& group, size_t self);
  bool Empty() const { return count == 0; }
};
// "#2 8|B, #5 8|B and 3 more"
std::string PlaceList(const std::vector<SLintCandidate>& all, SOthers others);

}  // namespace bqx

#endif  // BQX_CORE_RULE_LINT_H
