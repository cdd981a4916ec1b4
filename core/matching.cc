#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>

#include "core/algo.h"
#include "core/dumps.h"
#include "trace/debug.h"

namespace {

// Both ways below reproduce, on a list of indices and counts by position,
// the exchanges of a selection sort by descending number of expected
// parameters: for each position i, the lowest position j >= i holding the
// greatest count is exchanged with i.

// One pass per distinct count, greatest first. While the candidates of the
// greatest count c are taken, the ones still to come never move, so their
// positions, gathered in one scan of the rest of the list, are the exchange
// partners in order. Linear per distinct count, and cache-friendly.
void OrderByPasses(std::vector<uint32_t>& order, std::vector<uint32_t>& count,
                   const std::vector<uint32_t>& distinctDescending) {
  const size_t n = order.size();
  std::vector<uint32_t> partners;
  size_t i = 0;
  for (uint32_t c : distinctDescending) {
    partners.clear();
    for (size_t p = i; p < n; ++p) {
      if (count[p] == c) partners.push_back(static_cast<uint32_t>(p));
    }
    for (size_t j : partners) {
      if (j != i) {
        std::swap(order[i], order[j]);
        std::swap(count[i], count[j]);
      }
      ++i;
    }
  }
}

// For many distinct counts: a heap keyed by (count descending, position
// ascending) finds j in O(log n). The only entry that an exchange
// invalidates is the one of position i, which the scan has passed for good
// and which is recognised by its position.
void OrderByHeap(std::vector<uint32_t>& order, std::vector<uint32_t>& count) {
  const size_t n = order.size();
  // Count and position share one 64-bit key: the greater key is the greater
  // count, then the lower position.
  auto key = [](uint64_t c, uint64_t position) { return c << 32 | (0xFFFFFFFFu - position); };
  auto positionOf = [](uint64_t k) { return static_cast<size_t>(0xFFFFFFFFu - (k & 0xFFFFFFFFu)); };
  std::vector<uint64_t> heap(n);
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

// Reorders variants as the selection sort does, in O(n log n) at most; the
// candidates themselves are moved once each, into their final places.
void SelectionOrder(std::vector<SEcuVariant>& variants) {
  const size_t n = variants.size();
  if (n < 2) return;
  // A record of under 2^31 bytes holds fewer than 2^32 candidates, and
  // fewer than 2^32 parameters in any one of them.
  std::vector<uint32_t> order(n);
  std::vector<uint32_t> count(n);
  for (size_t p = 0; p < n; ++p) {
    order[p] = static_cast<uint32_t>(p);
    count[p] = variants[p].paramCount;
  }
  // Passes cost n per distinct count, the heap about 2 log2(n) per candidate.
  size_t log2n = 1;
  while ((size_t{1} << log2n) < n) ++log2n;
  const size_t mostPasses = 2 * log2n;
  std::vector<uint32_t> distinct;
  for (uint32_t c : count) {
    if (std::find(distinct.begin(), distinct.end(), c) != distinct.end()) continue;
    if (distinct.size() == mostPasses) {
      distinct.clear();
      break;
    }
    distinct.push_back(c);
  }
  if (!distinct.empty()) {
    std::sort(distinct.begin(), distinct.end(), std::greater<uint32_t>());
    OrderByPasses(order, count, distinct);
  } else {
    OrderByHeap(order, count);
  }
  // Position p takes the candidate from order[p]: the permutation is applied
  // in place, cycle by cycle, each visited position marked by its own index.
  for (size_t start = 0; start < n; ++start) {
    if (order[start] == start) continue;
    SEcuVariant held = variants[start];
    size_t to = start;
    while (order[to] != start) {
      const size_t from = order[to];
      variants[to] = variants[from];
      order[to] = static_cast<uint32_t>(to);
      to = from;
    }
    variants[to] = held;
    order[to] = static_cast<uint32_t>(to);
  }
}

}  // namespace

const SParam* CAlgo::FindIdentParam(const std::string& name) const {
  for (const SParam& param : identParams.params) {
    if (TextIs(param.name, name)) return &param;
  }
  return nullptr;
}

bool CAlgo::OutputEcuVariant(const SEcuVariant& variant, char* out, int32_t* outLen) const {
  bqx::TraceEcuVariant(parsed, variant);
  std::string answer = std::to_string(variant.id);
  answer.append("|").append(View(variant.name));
  // An answer longer than any int32_t buffer can never fit; its length is
  // then reported as the largest size a host can declare.
  const int32_t length =
      answer.size() > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(answer.size());
  bool result = false;
  if (out != nullptr && *outLen >= 0 && answer.size() <= static_cast<size_t>(*outLen)) {
    std::memset(out, 0, static_cast<size_t>(*outLen));
    std::memcpy(out, answer.data(), answer.size());
    result = true;
  }
  *outLen = length;
  return result;
}

bool CAlgo::Recognise(const char* data, int32_t len, char* out, int32_t* outLen, EPrepare prepare,
                      uint32_t nameCount, const std::string* names) {
  C_Debug& trace = C_Debug::GetInstance();
  SDecision* decision = recording;
  if (!BuildEcuDatas(data, len, decision != nullptr ? &decision->parse : nullptr)) {
    trace.Print("CAlgo::BuildEcuDatas NOK \n");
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
      trace.Print("CAlgo::BuildEcuDatas OK \n");
      CountAgreeing(nameCount, names);
      break;
    case EPrepare::kSort:
      trace.Print("CAlgo::BuildEcuDatas OK \n");
      SelectionOrder(ecuVariants.variants);
      break;
    case EPrepare::kNothing:
      trace.Print("CAlgo::BuildEcuDatas OK \n");
      break;
  }
  const SEcuVariant* chosen = SelectVariant();
  if (chosen == nullptr) return false;
  trace.Print("Ecu Variant has been found \n");
  return OutputEcuVariant(*chosen, out, outLen);
}

void CAlgo::CountAgreeing(uint32_t nameCount, const std::string* names) {
  // The named identification parameters do not change between candidates:
  // look each up once.
  std::vector<const SParam*> named;
  named.reserve(nameCount);
  for (uint32_t k = 0; k < nameCount; ++k) {
    if (const SParam* p = FindIdentParam(names[k])) named.push_back(p);
  }
  for (SEcuVariant& variant : ecuVariants.variants) {
    for (const SParam* p : named) {
      for (const SParam& q : variant.Params()) {
        if (SameParam(q, *p)) ++variant.matchCount;
      }
    }
  }
}

bool CAlgo::ParseAndSelect(const char* data, int32_t len, char* out, int32_t* outLen) {
  return Recognise(data, len, out, outLen, EPrepare::kNothing);
}

bool CAlgo::CountAndSelect(uint32_t nameCount, const std::string* names, const char* data,
                           int32_t len, char* out, int32_t* outLen) {
  return Recognise(data, len, out, outLen, EPrepare::kCount, nameCount, names);
}

bool CAlgo::SortAndSelect(const char* data, int32_t len, char* out, int32_t* outLen) {
  return Recognise(data, len, out, outLen, EPrepare::kSort);
}

bool CAlgo::ParseWithoutAnswer(const char* data, int32_t len) {
  return Recognise(data, len, nullptr, nullptr, EPrepare::kNoAnswer);
}
