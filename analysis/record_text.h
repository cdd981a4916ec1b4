#ifndef BQX_TOOLS_RECORD_TEXT_H
#define BQX_TOOLS_RECORD_TEXT_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A host record as text parts, and the one writer of its form
// "N|name|value|...|M|id|name|K|name|value|...", for the tool's reports and
// the tests alike. Texts are written as they stand: a name or value holding
// "|" gives another record, as it would for a host.
namespace tool {

// One named parameter: delivered by the ECU, or expected by a candidate.
struct SPair {
  SPair() = default;
  SPair(std::string pairName, std::string pairValue) : name(std::move(pairName)), value(std::move(pairValue)) {}

  std::string name;
  std::string value;
};

// One candidate: its ID, its name and the parameters it expects.
struct SCandidate {
  int32_t id = 0;
  std::string name;
  std::vector<SPair> expected;

  std::string Answer() const { return std::to_string(id) + "|" + name; }
};

// The identification part, "N|name|value|...".
inline std::string IdentificationText(const std::vector<SPair>& ident) {
  std::string text = std::to_string(ident.size());
  for (const SPair& p : ident) text += "|" + p.name + "|" + p.value;
  return text;
}

// The candidates' part, "M|id|name|K|name|value|...".
inline std::string CandidatesText(const std::vector<SCandidate>& candidates) {
  std::string text = std::to_string(candidates.size());
  for (const SCandidate& c : candidates) {
    text += "|" + std::to_string(c.id) + "|" + c.name + "|" + std::to_string(c.expected.size());
    for (const SPair& p : c.expected) text += "|" + p.name + "|" + p.value;
  }
  return text;
}

// The whole host record.
inline std::string HostRecordText(const std::vector<SPair>& ident, const std::vector<SCandidate>& candidates) {
  return IdentificationText(ident) + "|" + CandidatesText(candidates);
}

}  // namespace tool

#endif  // BQX_TOOLS_RECORD_TEXT_H
