// The flows of CAlgo: the one sequence behind each (parse, prepare the
// candidates, ask the rule, answer), and the counting and sorting that
// prepare them.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string_view>
#include <utility>

#include "core/algo.h"
#include "core/dumps.h"
#include "trace/debug.h"

namespace bqx {

namespace {

// Both ways below reproduce, on a list of indices and counts by position,
// the exchanges of a selection sort by descending number of expected
// parameters: for each position i, the lowest position j >= i holding the
// greatest count is exchanged with i.

// One pass per distinct count, greatest first. While the candidates of the
// greatest count c are taken, the ones still to come never move, so each
// one met in a scan of the rest of the list is the next exchange partner.
// Linear per distinct count, and cache-friendly.
void OrderByPasses(std::vector<uint32_t>& order, std::vector<uint32_t>& count, const uint32_t* distinctDescending,
                   size_t distinctCount) {
  const size_t n = order.size();
  size_t i = 0;
  for (size_t d = 0; d < distinctCount; ++d) {
    const uint32_t c = distinctDescending[d];
    for (size_t p = i; p < n; ++p) {
      if (count[p] != c) continue;
      if (p != i) {
        std::swap(order[i], order[p]);
        std::swap(count[i], count[p]);
      }
      ++i;
    }
  }
}

// For many distinct counts: a heap keyed by (count descending, position
// ascending) finds j in O(log n). The only entry that an exchange
// invalidates is the one of position i, which the scan has passed for good
// and which is recognised by its position.
void OrderByHeap(std::vector<uint32_t>& order, std::vector<uint32_t>& count, std::vector<uint64_t>& heap) {
  const size_t n = order.size();
  // Count and position share one 64-bit key: the greater key is the greater
  // count, then the lower position.
  auto key = [](uint64_t c, uint64_t position) { return c << 32 | (0xFFFFFFFFu - position); };
  auto positionOf = [](uint64_t k) { return static_cast<size_t>(0xFFFFFFFFu - (k & 0xFFFFFFFFu)); };
  heap.resize(n);
  for (size_t p = 0; p < n; ++p) heap[p] = key(count[p], p);
  std::make_heap(heap.begin(), heap.end());
  for (size_t i = 0; i < n; ++i) {
    while (positionOf(heap.front()) < i) {
      std::pop_heap(heap.begin(), heap.end());
      heap.pop_back();
    }
    const size_t j = positionOf(heap.front());
    std::pop_heap(heap.begin(), heap.end());
    heap.pop_back();
    if (j != i) {
      std::swap(order[i], order[j]);
      std::swap(count[i], count[j]);
      // Position j now holds the candidate that stood at i.
      heap.push_back(key(count[j], j));
      std::push_heap(heap.begin(), heap.end());
    }
  }
}

// The order in which the selection sort leaves variants: order[p] is the
// position in variants of the candidate that ends at position p. In
// O(n log n) at most; the working lists are the record's kept storage.
void SelectionPositions(const CEcuVariantList& variants, SHostRecord& storage) {
  const size_t n = variants.size();
  // A record of under 2^31 bytes holds fewer than 2^32 candidates, and
  // fewer than 2^32 parameters in any one of them.
  std::vector<uint32_t>& order = storage.scratch[0];
  std::vector<uint32_t>& count = storage.scratch[1];
  order.resize(n);
  count.resize(n);
  for (size_t p = 0; p < n; ++p) {
    order[p] = static_cast<uint32_t>(p);
    count[p] = variants.ParamCount(p);
  }
  if (n < 2) return;
  // Passes cost n per distinct count, the heap about 2 log2(n) per candidate.
  size_t log2n = 1;
  while ((size_t{1} << log2n) < n) ++log2n;
  const size_t mostPasses = 2 * log2n;
  uint32_t distinct[2 * 64];
  size_t distinctCount = 0;
  for (uint32_t c : count) {
    if (std::find(distinct, distinct + distinctCount, c) != distinct + distinctCount) continue;
    if (distinctCount == mostPasses) {
      distinctCount = 0;
      break;
    }
    distinct[distinctCount++] = c;
  }
  if (distinctCount > 0) {
    std::sort(distinct, distinct + distinctCount, std::greater<uint32_t>());
    OrderByPasses(order, count, distinct, distinctCount);
  } else {
    OrderByHeap(order, count, storage.wideScratch);
  }
}

// Reorders the candidates as the selection sort does. Each range of
// expected parameters ends where the next entry's begins, so the parameters
// move with their candidates: both are copied once each, in their final
// order, into storage of exactly their size, which replaces the record's.
void SelectionOrder(SHostRecord& record) {
  CEcuVariantList& variants = record.ecuVariants.variants;
  const size_t n = variants.size();
  if (n < 2) return;
  SelectionPositions(variants, record);
  const std::vector<uint32_t>& order = record.scratch[0];
  const size_t totalParams = variants.TotalParams();
  const size_t bytes = totalParams * sizeof(SParam) + (n + 1) * sizeof(SEcuVariant);
  std::unique_ptr<unsigned char[]> storage(new unsigned char[bytes]);
  auto* const params = reinterpret_cast<SParam*>(storage.get());
  auto* const entries = reinterpret_cast<SEcuVariant*>(storage.get() + totalParams * sizeof(SParam));
  uint32_t next = 0;
  for (size_t p = 0; p < n; ++p) {
    const SEcuVariant& variant = variants[order[p]];
    const CParamRange range = variants.Params(variant);
    for (size_t k = 0; k < range.size(); ++k) new (params + next + k) SParam(range[k]);
    new (entries + p) SEcuVariant{next, variant.id, variant.name};
    next += static_cast<uint32_t>(range.size());
  }
  new (entries + n) SEcuVariant{next, -1, 0};
  variants.Assign(entries, n, params);
  record.expected = std::move(storage);
  record.expectedBytes = bytes;
}

}  // namespace

const std::vector<uint32_t>& CAlgo::SortedPositions() {
  SelectionPositions(ecuVariants.variants, parsed);
  return parsed.scratch[0];
}

bool CAlgo::Recognise(const char* data, int32_t len, char* out, int32_t* outLen, EPrepare prepare, uint32_t nameCount,
                      const std::string* names) {
  const bool found = RecogniseParsed(data, len, out, outLen, prepare, nameCount, names);
  // On the host's path nothing reads the lists after the call: storage
  // beyond what an object keeps goes now, not at the next call.
  if (recording == nullptr) parsed.Trim();
  return found;
}

bool CAlgo::RecogniseParsed(const char* data, int32_t len, char* out, int32_t* outLen, EPrepare prepare,
                            uint32_t nameCount, const std::string* names) {
  C_Debug& trace = C_Debug::GetInstance();
  SDecision* decision = recording;
  // A report reads the texts after the call: it gets the private copy.
  if (!Parse(data, len, decision != nullptr ? &decision->parse : nullptr, decision != nullptr)) {
    if (trace.Enabled()) trace.Print("CAlgo::BuildEcuDatas NOK \n");
    if (decision != nullptr) decision->outcome = EOutcome::kParseFailed;
    return false;
  }
  if (decision != nullptr) decision->parsed = true;
  switch (prepare) {
    case EPrepare::kNoAnswer:
      if (decision != nullptr) {
        const std::vector<std::string> none;
        RecordCandidates(*decision, &none);
        decision->outcome = EOutcome::kNeverAnswers;
      }
      return false;
    case EPrepare::kCount:
      if (trace.Enabled()) trace.Print("CAlgo::BuildEcuDatas OK \n");
      CountAgreeing(nameCount, names, countLimit == ECountLimit::kCountAll ? SIZE_MAX : identParams.params.size());
      break;
    case EPrepare::kSort:
      if (trace.Enabled()) trace.Print("CAlgo::BuildEcuDatas OK \n");
      SelectionOrder(parsed);
      break;
    case EPrepare::kNothing:
      if (trace.Enabled()) trace.Print("CAlgo::BuildEcuDatas OK \n");
      break;
  }
  const SEcuVariant* chosen = SelectVariant();
  if (chosen == nullptr) return false;
  if (trace.Enabled()) trace.Print("Ecu Variant has been found \n");
  return OutputEcuVariant(*chosen, out, outLen);
}

void CAlgo::CountAgreeing(uint32_t nameCount, const std::string* names, size_t mostParams) {
  // The named identification parameters do not change between candidates:
  // look each up once, and compare with their texts. The first bytes of a
  // name and its value sift together, as one number; where either text is
  // empty, a number no parameter has (nothing agrees with an empty text).
  struct SNamed {
    std::string_view name;
    std::string_view value;
    uint32_t firsts;
  };
  constexpr uint32_t kFew = 4;
  SNamed few[kFew];
  std::vector<SNamed> many(nameCount > kFew ? nameCount : 0);
  SNamed* const named = nameCount > kFew ? many.data() : few;
  size_t found = 0;
  for (uint32_t k = 0; k < nameCount; ++k) {
    const SParam* p = FindIdentParam(parsed, names[k]);
    if (p == nullptr) continue;
    // The name found holds the configured name's bytes.
    const std::string_view name = names[k];
    const std::string_view value = View(p->value);
    const uint32_t firsts =
        name.empty() || value.empty()
            ? 0x10000u
            : static_cast<unsigned char>(name[0]) | static_cast<uint32_t>(static_cast<unsigned char>(value[0])) << 8;
    named[found++] = {name, value, firsts};
  }
  if (found == 0) return;
  // A candidate that expects no parameter counts 0 without a look; the
  // others' counts stand at the index of their first parameter, the only
  // slots ever read: each of them is written, 0 for a candidate not
  // counted, and the others are left as they are.
  const CEcuVariantList& variants = ecuVariants.variants;
  int32_t* const counts = parsed.PrepareMatchCounts(variants.TotalParams());
  const auto* const text = reinterpret_cast<const unsigned char*>(parsed.text);
  const size_t len = parsed.len;
  for (const SEcuVariant& variant : variants) {
    const CParamRange params = variants.Params(variant);
    if (params.empty()) continue;
    int32_t count = 0;
    if (params.size() <= mostParams) {
      for (const SParam& q : params) {
        const uint32_t first = text[q.name] | static_cast<uint32_t>(text[q.value]) << 8;
        for (size_t k = 0; k < found; ++k) {
          const SNamed& p = named[k];
          if (first != p.firsts) continue;
          if (TextAt(parsed.text, len, q.name, p.name) && TextAt(parsed.text, len, q.value, p.value)) ++count;
        }
      }
    }
    counts[variant.firstParam] = count;
  }
}

bool CAlgo::ParseAndSelect(const char* data, int32_t len, char* out, int32_t* outLen) {
  return Recognise(data, len, out, outLen, EPrepare::kNothing);
}

bool CAlgo::CountAndSelect(uint32_t nameCount, const std::string* names, const char* data, int32_t len, char* out,
                           int32_t* outLen, ECountLimit limit) {
  countLimit = limit;
  return Recognise(data, len, out, outLen, EPrepare::kCount, nameCount, names);
}

bool CAlgo::SortAndSelect(const char* data, int32_t len, char* out, int32_t* outLen) {
  return Recognise(data, len, out, outLen, EPrepare::kSort);
}

bool CAlgo::ParseWithoutAnswer(const char* data, int32_t len) {
  return Recognise(data, len, nullptr, nullptr, EPrepare::kNoAnswer);
}

}  // namespace bqx
