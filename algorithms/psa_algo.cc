#include "algorithms/psa_algo.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <string_view>
#include <vector>

#include "core/field_scanner.h"
#include "core/prefetch.h"

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace bqx {

namespace {

constexpr uint64_t kMix = 0x9E3779B97F4A7C15ull;

// The field that begins at offset among the len bytes at text, found and
// folded into state in one pass eight bytes at a time: its full words, each
// multiplied in and spread, then its last, partial word (zero bytes added,
// possibly none of the field's), multiplied in only. A field holds no zero
// byte, so the words tell the field apart from any other; the same bytes
// fold alike wherever they lie.
inline uint64_t FoldField(const char* text, size_t len, size_t offset, uint64_t state) {
#if defined(__SSE2__) && defined(__x86_64__)
  // A field shorter than sixteen bytes, with as many left in the record,
  // found in one load.
  if (offset + 16 <= len) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + offset));
    const __m128i found =
        _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('|')), _mm_cmpeq_epi8(block, _mm_setzero_si128()));
    const unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(found));
    if (stops != 0) {
      const unsigned n = static_cast<unsigned>(__builtin_ctz(stops));
      const uint64_t low = static_cast<uint64_t>(_mm_cvtsi128_si64(block));
      if (n < 8) return (state ^ (low & ((uint64_t{1} << (8 * n)) - 1))) * kMix;
      const uint64_t high = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(block, block)));
      state = (state ^ low) * kMix;
      state ^= state >> 32;
      return (state ^ (high & ((uint64_t{1} << (8 * (n - 8))) - 1))) * kMix;
    }
  }
#endif
  size_t pos = offset;
  for (; pos + 8 <= len; pos += 8) {
    const auto* b = reinterpret_cast<const unsigned char*>(text + pos);
    const uint64_t word = uint64_t{b[0]} | uint64_t{b[1]} << 8 | uint64_t{b[2]} << 16 | uint64_t{b[3]} << 24 |
                          uint64_t{b[4]} << 32 | uint64_t{b[5]} << 40 | uint64_t{b[6]} << 48 | uint64_t{b[7]} << 56;
    // The bytes below the lowest stop are the field's.
    const uint64_t stops = WordStops(text + pos);
    if (stops != 0) return (state ^ (word & ((stops ^ (stops - 1)) >> 8))) * kMix;
    state = (state ^ word) * kMix;
    state ^= state >> 32;
  }
  // Fewer than eight bytes of the record are left: one at a time.
  uint64_t partial = 0;
  for (size_t tail = 0; pos + tail < len && text[pos + tail] != '|' && text[pos + tail] != '\0'; ++tail) {
    partial |= uint64_t{static_cast<unsigned char>(text[pos + tail])} << (8 * tail);
  }
  return (state ^ partial) * kMix;
}

// A hash of a parameter's name and value: each folded on its own (the two
// run side by side), then the two combined and spread, so that every byte
// bears on both the lower half, which chooses a slot, and the top bits,
// which tag it.
inline uint64_t HashPair(const char* text, size_t len, const SParam& param) {
  const uint64_t name = FoldField(text, len, param.name, 0x51ED27ull);
  const uint64_t value = FoldField(text, len, param.value, 0xC2B2AE3D27D4EB4Full);
  uint64_t h = name ^ (value << 32 | value >> 32);
  h ^= h >> 32;
  h *= kMix;
  return h ^ (h >> 32);
}

// An index of a list of parameters by name and value together: an
// open-addressing table, in storage the record keeps between calls, of
// 32-bit slots that each hold a parameter's place in the list (plus one;
// zero is a free slot) and, in the bits the place leaves free, the top of
// its hash, so that a probe of a slot with another hash mostly reads
// neither the list nor the record. The table has half as many slots again
// as parameters; equal parameters are entered once. A filter of the hashes
// beside it (a bit for each, among 16 to 32 for each parameter) lets most
// lookups of a pair that is not in end before the table is read.
class CPairIndex {
 public:
  static constexpr size_t kNone = SIZE_MAX;

  explicit CPairIndex(const SHostRecord& record) : record(record) {}

  // Enters the n parameters at list, in storage. With withFirst, returns
  // firstOf (in storage too): firstOf[k] is the place of the first
  // parameter of the list equal to list[k] (k itself when none before it
  // is).
  uint32_t* Build(const SParam* list, size_t n, std::vector<uint32_t>& storage, bool withFirst) {
    this->list = list;
    size = n + n / 2 + 16;
    // Only an index of the expected parameters has a filter: every
    // identification parameter is looked up in it, where the index of those
    // sees a lookup for a few candidates' parameters each.
    filtered = withFirst;
    size_t filterWords = 1;
    while (filtered && 2 * filterWords < n && filterWords < (size_t{1} << 20)) filterWords *= 2;
    filterMask = filterWords * 32 - 1;
    storage.assign(size + (withFirst ? n : 0) + filterWords, 0);
    slots = storage.data();
    uint32_t* const firstOf = slots + size;
    filter = firstOf + (withFirst ? n : 0);
    if (!filtered) filter[0] = ~uint32_t{0};
    while (positionBits < 32 && (uint64_t{1} << positionBits) <= n) ++positionBits;
    // The slots are scattered through a table that may be larger than the
    // caches: each parameter's hash is taken kAhead parameters before it is
    // entered, and its slot and filter word fetched meanwhile.
    constexpr size_t kAhead = 16;
    uint64_t hashes[kAhead];
    for (size_t k = 0; k < n + kAhead; ++k) {
      if (k >= kAhead) {
        const uint64_t h = hashes[(k - kAhead) % kAhead];
        const size_t first = Insert(k - kAhead, h);
        if (withFirst) firstOf[k - kAhead] = static_cast<uint32_t>(first);
        if (filtered) filter[(h & filterMask) / 32] |= uint32_t{1} << (h % 32);
      }
      if (k < n) {
        const uint64_t h = Hash(list[k]);
        hashes[k % kAhead] = h;
        Prefetch(&slots[SlotOf(h)]);
      }
    }
    return withFirst ? firstOf : nullptr;
  }

  // False if no parameter with the hash h is in; true if one may be.
  bool MayHold(uint64_t h) const { return (filter[(h & filterMask) / 32] >> (h % 32) & 1) != 0; }

  // Starts loading what a lookup of param reads first: the filter's word,
  // or without a filter the slot.
  void Fetch(const SParam& param) const {
    const uint64_t h = Hash(param);
    Prefetch(filtered ? static_cast<const void*>(&filter[(h & filterMask) / 32]) : &slots[SlotOf(h)]);
  }

  // The place in the list of the parameter equal to param, whose hash is
  // h, or kNone.
  size_t Find(const SParam& param, uint64_t h) const {
    const uint32_t tag = TagOf(h);
    for (size_t slot = SlotOf(h); slots[slot] != 0; slot = Next(slot)) {
      if (TagOf(slots[slot]) == tag && SameParam(record, list[Position(slots[slot])], param)) {
        return Position(slots[slot]);
      }
    }
    return kNone;
  }
  bool Contains(const SParam& param) const {
    const uint64_t h = Hash(param);
    return MayHold(h) && Find(param, h) != kNone;
  }
  uint64_t Hash(const SParam& param) const { return HashPair(record.text, record.len, param); }

 private:
  // Enters list[k] unless an equal parameter is in; the place of the one
  // that is.
  size_t Insert(size_t k, uint64_t h) {
    const SParam& param = list[k];
    const uint32_t tag = TagOf(h);
    size_t slot = SlotOf(h);
    for (; slots[slot] != 0; slot = Next(slot)) {
      if (TagOf(slots[slot]) == tag && SameParam(record, list[Position(slots[slot])], param)) {
        return Position(slots[slot]);
      }
    }
    slots[slot] = (positionBits < 32 ? tag << positionBits : 0) | static_cast<uint32_t>(k + 1);
    return k;
  }

  // The tag of a hash: its top bits, as many as the positions leave.
  uint32_t TagOf(uint64_t h) const { return positionBits < 32 ? static_cast<uint32_t>(h >> (32 + positionBits)) : 0; }
  // The tag kept in a slot.
  uint32_t TagOf(uint32_t entry) const { return positionBits < 32 ? entry >> positionBits : 0; }
  size_t Position(uint32_t entry) const {
    const uint32_t mask = positionBits < 32 ? (uint32_t{1} << positionBits) - 1 : 0xFFFFFFFFu;
    return static_cast<size_t>((entry & mask) - 1);
  }
  // The lower half of the hash, scaled to the table.
  size_t SlotOf(uint64_t h) const { return static_cast<size_t>(((h & 0xFFFFFFFFu) * size) >> 32); }
  size_t Next(size_t slot) const { return slot + 1 == size ? 0 : slot + 1; }

  const SHostRecord& record;
  const SParam* list = nullptr;
  uint32_t* slots = nullptr;
  uint32_t* filter = nullptr;
  size_t filterMask = 0;  // the filter's bits less one
  bool filtered = false;  // without, the filter is one word of ones
  size_t size = 0;
  unsigned positionBits = 1;  // the bits a position plus one takes
};

// The rule asks whether any identification parameter has the same name and
// value; the lookup by name that the record starts from sees the first one
// only, so a parameter delivered so further on counts as the same here.
template <typename Delivered>
void RecordDelivered(SDecision& decision, size_t place, const CParamRange& params, Delivered delivered) {
  SCandidateDecision& candidate = decision.candidates[place];
  candidate.qualifies = true;
  for (size_t j = 0; j < params.size(); ++j) {
    SParamMet& met = candidate.params[j];
    if (!delivered(params[j])) {
      candidate.qualifies = false;
    } else if (met.met != EMet::kSame) {
      met = SParamMet{EMet::kSame, 0};
      ++candidate.agreeing;
    }
  }
}

constexpr SReason kFirstAgreeing = {"first-agreeing", nullptr, [](const CAlgo&, const SDecision&) {
                                      return std::string(
                                          "chosen: the first candidate after the sort (most expected "
                                          "parameters first) that agrees completely");
                                    }};
constexpr SReason kDefault = {"default", nullptr, [](const CAlgo&, const SDecision&) {
                                return std::string(
                                    "chosen by default: no candidate with expected parameters "
                                    "agrees, and this one expects none");
                              }};
constexpr SReason kNoneAgrees = {"none-agrees", "no candidate agrees completely, and none expects nothing",
                                 [](const CAlgo&, const SDecision&) {
                                   return std::string("no candidate agrees completely, and none expects nothing");
                                 }};

const CFirstAgreeingRule kFirstAgreeingRule;

}  // namespace

CPsaAlgo::CPsaAlgo(int32_t id) : CAlgo(id) {}

bool CPsaAlgo::FindVariant(const char* data, int32_t len, char* out, int32_t* outLen) {
  // Unlike the sorting flow the rule is described with, the candidates are
  // not moved into the sort's order, for speed: the rule judges them in
  // record order and asks the sort's order only when several of the
  // greatest count agree (FirstAgreeingInSortOrder). A report shows them in
  // the sort's order all the same.
  return ParseAndSelect(data, len, out, outLen);
}

const CRule& CPsaAlgo::Rule() const { return kFirstAgreeingRule; }

// Kept in SelectVariant, the one caller, whatever the size of the lambdas
// it is given: called out of line it reads what they capture through
// memory at every parameter, which small records notice.
template <typename Delivered, typename Ahead>
[[gnu::always_inline]] inline SEcuVariant* CPsaAlgo::FirstAgreeingInSortOrder(Delivered& delivered, Ahead& ahead) {
  CEcuVariantList& variants = ecuVariants.variants;
  auto agrees = [&delivered, &variants](const SEcuVariant& variant) {
    for (const SParam& param : variants.Params(variant)) {
      if (!delivered(param)) return false;
    }
    return true;
  };
  // The sort puts every candidate of a greater count first: the answer is
  // an agreeing candidate of the greatest count that any agreeing one has.
  SEcuVariant* first = nullptr;
  uint32_t firstCount = 0;
  size_t sameCount = 0;
  constexpr size_t kAhead = 8;
  for (size_t i = 0; i < variants.size(); ++i) {
    if (i + kAhead < variants.size()) ahead(variants[i + kAhead]);
    SEcuVariant& variant = variants[i];
    const uint32_t count = variants.ParamCount(variant);
    if (first != nullptr && count < firstCount) continue;
    if (!agrees(variant)) continue;
    if (first == nullptr || count > firstCount) {
      first = &variant;
      firstCount = count;
      sameCount = 1;
    } else {
      ++sameCount;
    }
  }
  if (sameCount < 2) return first;
  // Several: the first of them in the sort's order.
  for (uint32_t place : SortedPositions()) {
    SEcuVariant& variant = variants[place];
    if (variants.ParamCount(variant) == firstCount && agrees(variant)) return &variant;
  }
  return first;
}

SEcuVariant* CPsaAlgo::SelectVariant() {
  // A candidate qualifies when every one of its expected parameters has an
  // identification parameter of the same name and value. Agreeing pairs are
  // not counted: duplicates on either side must neither stand in for a
  // missing parameter nor keep out a candidate that agrees completely.
  // A few identification parameters are compared directly; many through an
  // index, so that the cost stays linear in the record: an index of the
  // identification parameters that expected ones are looked up in, or,
  // when the candidates expect far fewer parameters in all, an index of the
  // expected ones that every identification parameter is looked up in
  // once, each distinct expected pair marked as delivered when found.
  const std::vector<SParam>& ident = identParams.params;
  CEcuVariantList& variants = ecuVariants.variants;
  const SParam* const expected = variants.AllParams();
  const size_t expectedCount = variants.TotalParams();
  const ELookup lookup = LookupFor(expectedCount, ident.size());
  const bool indexed = lookup != ELookup::kDirect;
  const bool byExpected = lookup == ELookup::kExpectedIndex;
  const SHostRecord& record = Parsed();
  CPairIndex index(record);
  // By the expected parameters: for each, the place of the first equal to
  // it, and on that one's entry whether the pair is delivered.
  constexpr uint32_t kDelivered = uint32_t{1} << 31;
  const uint32_t* firstOf = nullptr;
  if (byExpected) {
    uint32_t* first = index.Build(expected, expectedCount, Scratch(), true);
    size_t distinct = 0;
    for (size_t k = 0; k < expectedCount; ++k) distinct += first[k] == k;
    // Most identification parameters are expected by none: the filter
    // turns them away before the table is read. Once every distinct pair
    // is found, the rest cannot change the answer.
    for (size_t k = 0, found = 0; k < ident.size() && found < distinct; ++k) {
      const uint64_t h = index.Hash(ident[k]);
      if (!index.MayHold(h)) continue;
      const size_t place = index.Find(ident[k], h);
      if (place != CPairIndex::kNone && (first[place] & kDelivered) == 0) {
        first[place] |= kDelivered;
        ++found;
      }
    }
    firstOf = first;
  } else if (indexed) {
    index.Build(ident.data(), ident.size(), Scratch(), false);
  }
  // The texts of the few, each found once.
  struct SPair {
    std::string_view name;
    std::string_view value;
  };
  SPair direct[kDirectLookups];
  for (size_t k = 0; !indexed && k < ident.size(); ++k) direct[k] = {View(ident[k].name), View(ident[k].value)};
  // param is one of the flat list of expected parameters.
  auto delivered = [&](const SParam& param) {
    if (byExpected) {
      const size_t k = static_cast<size_t>(&param - expected);
      return (firstOf[firstOf[k] & ~kDelivered] & kDelivered) != 0;
    }
    if (indexed) return index.Contains(param);
    for (size_t k = 0; k < ident.size(); ++k) {
      if (record.TextIs(param.name, direct[k].name) && record.TextIs(param.value, direct[k].value)) return true;
    }
    return false;
  };
  // Most candidates fail at their first parameter: with the index of the
  // identification parameters, its slot is fetched a few candidates ahead.
  auto ahead = [&](const SEcuVariant& variant) {
    if (indexed && !byExpected && variants.ParamCount(variant) > 0) index.Fetch(variants.Params(variant)[0]);
  };
  SEcuVariant* chosen = FirstAgreeingInSortOrder(delivered, ahead);

  // A report judges every candidate and every expected parameter, in the
  // sort's order.
  if (SDecision* decision = Recording()) {
    const std::vector<uint32_t>& order = SortedPositions();
    RecordCandidates(*decision, nullptr, &order);
    for (size_t place = 0; place < order.size(); ++place) {
      RecordDelivered(*decision, place, variants.Params(order[place]), delivered);
    }
    if (chosen != nullptr) {
      const size_t listed = static_cast<size_t>(chosen - variants.data());
      decision->outcome = EOutcome::kChosen;
      decision->reason = variants.ParamCount(*chosen) == 0 ? &kDefault : &kFirstAgreeing;
      decision->chosen = static_cast<size_t>(std::find(order.begin(), order.end(), listed) - order.begin());
    } else {
      decision->reason = &kNoneAgrees;
    }
  }
  return chosen;
}

// ---------------------------------------------------------------------------
// The first-agreeing kind's words and lint judgement

const char* CFirstAgreeingRule::Kind() const { return "first-agreeing"; }
bool CFirstAgreeingRule::Answers() const { return true; }

std::string CFirstAgreeingRule::CandidateWords(const CAlgo& algo, const SDecision& d, size_t place) const {
  const SCandidateDecision& c = d.candidates[place];
  const CParamRange params = algo.GetEcuVariants().variants.Params(algo.Decided(d, place));
  std::string notDelivered;
  for (size_t j = 0; j < c.params.size(); ++j) {
    if (c.params[j].met == EMet::kSame) continue;
    notDelivered += (notDelivered.empty() ? "" : ", ") + Escape(algo.Text(params[j].name));
  }
  return "place " + std::to_string(place + 1) + " after the sort; " +
         (c.qualifies ? "qualifies: every expected parameter delivered with its value"
                      : "kept out: not delivered with the expected value: " + notDelivered);
}

// The sorting rule orders the candidates by descending number of
// expectations and chooses the first whose expectations are all delivered
// (by any identification parameter of the same name and value). Delivering
// exactly its own expectations chooses it unless a candidate before it in
// that order expects only pairs among its own: the earliest such one is
// what the rule chooses. Such a candidate is found through the pair of its
// that is rarest in the record.
void CFirstAgreeingRule::Judge(const SLintCase& lint, std::vector<SLintVerdict>& verdicts) const {
  const std::vector<SLintCandidate>& all = lint.candidates;
  const SInterned& in = lint.interned;
  const std::vector<size_t>& sortedAt = lint.sortedAt;
  const size_t n = all.size();
  std::vector<std::vector<uint32_t>> sets(n);
  std::vector<uint32_t> frequency(in.pairText.size(), 0);
  for (size_t i = 0; i < n; ++i) {
    sets[i] = DistinctSorted(in.pairs[i]);
    for (uint32_t p : sets[i]) ++frequency[p];
  }
  // The earliest in the sort of each distinct set, and of the empty one.
  // For each candidate, the first after the sort of those with its set;
  // sets of one hash are told apart in full.
  std::unordered_map<uint64_t, std::vector<size_t>> bySet;
  bySet.reserve(n);
  std::vector<size_t> earliestOf(n);
  std::vector<size_t> heads;  // the first of each distinct set
  for (size_t i = 0; i < n; ++i) {
    std::vector<size_t>& group = bySet[HashOf(0, sets[i])];
    size_t* head = nullptr;
    for (size_t& k : group) {
      if (sets[k] == sets[i]) head = &k;
    }
    if (head == nullptr) {
      group.push_back(i);
    } else if (sortedAt[i] < sortedAt[*head]) {
      *head = i;
    }
  }
  for (size_t i = 0; i < n; ++i) {
    for (size_t k : bySet[HashOf(0, sets[i])]) {
      if (sets[k] == sets[i]) earliestOf[i] = k;
    }
  }
  for (const auto& entry : bySet) heads.insert(heads.end(), entry.second.begin(), entry.second.end());
  size_t firstDefault = kNoLintPlace;
  std::vector<std::vector<size_t>> keyed(in.pairText.size());
  for (const size_t d : heads) {
    if (sets[d].empty()) {
      firstDefault = d;
      continue;
    }
    uint32_t key = sets[d].front();
    for (uint32_t p : sets[d]) {
      if (frequency[p] < frequency[key]) key = p;
    }
    keyed[key].push_back(d);
  }
  for (size_t i = 0; i < n; ++i) {
    SLintVerdict& v = verdicts[i];
    v.part = all[i].expected;
    v.hasPart = true;
    size_t chooser = earliestOf[i];
    if (firstDefault != kNoLintPlace && sortedAt[firstDefault] < sortedAt[chooser]) chooser = firstDefault;
    for (uint32_t p : sets[i]) {
      for (size_t d : keyed[p]) {
        if (sortedAt[d] >= sortedAt[chooser] || sets[d].size() > sets[i].size()) continue;
        if (std::includes(sets[i].begin(), sets[i].end(), sets[d].begin(), sets[d].end())) chooser = d;
      }
    }
    if (v.kind == EVerdict::kDuplicate) continue;
    if (chooser == i) {
      v.kind = EVerdict::kSelectable;
    } else {
      v.kind = EVerdict::kShadowed;
      v.why = "shadowed: with " + Escape(PartText(v.part)) + " the rule chooses " + Place(all, chooser) +
              ", which comes first after the sort (most expected parameters first) and agrees completely";
    }
  }
}

}  // namespace bqx
