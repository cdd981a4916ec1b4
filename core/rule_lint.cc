/*
 * Turns candidates' expectations into small numbers, and the outcome of a judgement into words.
 * Intern numbers names, values and pairs, so that they can be compared without touching strings;
 * DistinctSorted brings a list of such numbers into one form whatever its order and repeats, and
 * HashOf condenses a list. For the words, SOthers::Add gathers places group by group and PlaceList
 * prints them.
 */
#include "core/rule_lint.h"

#include <algorithm>
#include <unordered_map>

#include "core/rule.h"

namespace bqx {

std::string PartText(const std::vector<SLintPair>& part) {
  std::string text = std::to_string(part.size());
  for (const SLintPair& p : part) text += "|" + p.name + "|" + p.value;
  return text;
}

std::string PlaceWords(size_t place, const std::string& answer) {
  return "#" + std::to_string(place + 1) + " " + Escape(answer);
}

// The group must be in ascending order, since binary_search decides whether self is left out of
// the count.
void SOthers::Add(const std::vector<size_t>& group, size_t self) {
  const bool in = std::binary_search(group.begin(), group.end(), self);
  count += group.size() - (in ? 1 : 0);
  size_t taken = 0;
  for (size_t k : group) {
    // Tested before the push, so one group lists up to kListed + 1 places, six, however large it
    // is.
    if (taken > kListed) break;
    if (k == self) continue;
    listed.push_back(k);
    ++taken;
  }
}

std::string PlaceList(const std::vector<SLintCandidate>& all, SOthers others) {
  // Works on its own copy. Sorting puts equal places side by side, as unique needs. For one group
  // of eight others, six are listed, five printed, and " and 3 more" follows.
  std::sort(others.listed.begin(), others.listed.end());
  others.listed.erase(std::unique(others.listed.begin(), others.listed.end()), others.listed.end());
  std::string text;
  for (size_t k = 0; k < others.listed.size() && k < SOthers::kListed; ++k) {
    text += (k == 0 ? "" : ", ") + Place(all, others.listed[k]);
  }
  if (others.count > SOthers::kListed) text += " and " + std::to_string(others.count - SOthers::kListed) + " more";
  return text;
}

uint64_t Mix(uint64_t hash, uint64_t value) {
  uint64_t z = hash ^ (value + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2));
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
  return z ^ (z >> 31);
}

// The order of ids counts, so lists meant as sets must be sorted first. Equal hashes do not prove
// equal lists.
uint64_t HashOf(uint64_t seed, const std::vector<uint32_t>& ids) {
  uint64_t hash = Mix(0, seed);
  for (uint32_t id : ids) hash = Mix(hash, id);
  return hash;
}

std::vector<uint32_t> DistinctSorted(std::vector<uint32_t> ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// The map keys, nameText and valueText view the candidates' strings, so the candidates must
// outlive the result and stay unchanged; pairText holds copies.
SInterned Intern(const std::vector<SLintCandidate>& candidates) {
  SInterned in;
  size_t total = 0;
  for (const SLintCandidate& c : candidates) total += c.expected.size();
  std::unordered_map<std::string_view, uint32_t> nameIds;
  std::unordered_map<std::string_view, uint32_t> valueIds;
  std::unordered_map<uint64_t, uint32_t> pairIds;
  nameIds.reserve(total);
  valueIds.reserve(total);
  pairIds.reserve(total);
  in.pairs.resize(candidates.size());
  for (size_t i = 0; i < candidates.size(); ++i) {
    std::vector<uint32_t>& pairs = in.pairs[i];
    pairs.reserve(candidates[i].expected.size());
    for (const SLintPair& p : candidates[i].expected) {
      // The id offered is the number of names so far and is used only if the name is new; the push
      // that follows keeps each id equal to its index.
      const auto name = nameIds.emplace(p.name, static_cast<uint32_t>(in.nameText.size()));
      if (name.second) in.nameText.push_back(p.name);
      const auto value = valueIds.emplace(p.value, static_cast<uint32_t>(in.valueText.size()));
      if (value.second) in.valueText.push_back(p.value);
      // Name 3 with value 5 gives 3 * 2^32 + 5, so no two pairs share a key. Widening comes before
      // the shift, which 32 bits could not hold.
      const uint64_t key = uint64_t{name.first->second} << 32 | value.first->second;
      const auto pair = pairIds.emplace(key, static_cast<uint32_t>(in.pairText.size()));
      if (pair.second) {
        in.pairText.push_back(p);
        in.pairName.push_back(name.first->second);
        in.pairValue.push_back(value.first->second);
      }
      pairs.push_back(pair.first->second);
    }
  }
  return in;
}

}  // namespace bqx
