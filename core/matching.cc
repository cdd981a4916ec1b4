#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/algo.h"
#include "trace/debug.h"

namespace {

// Reorders variants exactly as a selection sort by descending number of
// expected parameters does: for each position i, the lowest position j >= i
// holding the greatest count is exchanged with i. A heap keyed by (count
// descending, position ascending) finds j in O(log n); the only entry that
// an exchange invalidates is the one of position i, which the scan has
// passed for good and which is recognised by its position. The exchanges
// are made on a list of indices, and the candidates are moved once, into
// their final places, at the end.
void SelectionOrder(std::vector<SEcuVariant>& variants) {
  const size_t n = variants.size();
  if (n < 2) return;
  // A record of under 2^31 bytes holds fewer than 2^32 candidates and
  // parameters, so count and position share one 64-bit key: the greater
  // key is the greater count, then the lower position.
  auto key = [](uint64_t count, uint64_t position) { return count << 32 | (0xFFFFFFFFu - position); };
  auto positionOf = [](uint64_t k) { return static_cast<size_t>(0xFFFFFFFFu - (k & 0xFFFFFFFFu)); };
  std::vector<uint32_t> order(n);
  std::vector<uint64_t> heap(n);
  for (size_t p = 0; p < n; ++p) {
    order[p] = static_cast<uint32_t>(p);
    heap[p] = key(variants[p].params.size(), p);
  }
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
      // Position j now holds the candidate that stood at i.
      heap.push_back(key(variants[order[j]].params.size(), j));
      std::push_heap(heap.begin(), heap.end());
    }
  }
  std::vector<SEcuVariant> sorted;
  sorted.reserve(n);
  for (uint32_t from : order) sorted.push_back(std::move(variants[from]));
  variants.swap(sorted);
}

}  // namespace

const SParam* CAlgo::FindIdentParam(const std::string& name) const {
  for (const SParam& param : identParams.params) {
    if (param.name == name) return &param;
  }
  return nullptr;
}

bool CAlgo::OutputEcuVariant(const SEcuVariant& variant, char* out, int32_t* outLen) const {
  TraceEcuVariant(variant);
  const std::string answer = std::to_string(variant.id) + "|" + variant.name;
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

bool CAlgo::CountAndSelect(uint32_t nameCount, const std::string* names, const char* data,
                           int32_t len, char* out, int32_t* outLen) {
  C_Debug& trace = C_Debug::GetInstance();
  if (!BuildEcuDatas(data, len)) {
    trace.Print("CAlgo::BuildEcuDatas NOK \n");
    return false;
  }
  trace.Print("CAlgo::BuildEcuDatas OK \n");

  // The named identification parameters do not change between candidates:
  // look each up once.
  std::vector<const SParam*> named;
  named.reserve(nameCount);
  for (uint32_t k = 0; k < nameCount; ++k) {
    if (const SParam* p = FindIdentParam(names[k])) named.push_back(p);
  }
  for (SEcuVariant& variant : ecuVariants.variants) {
    for (const SParam* p : named) {
      for (const SParam& q : variant.params) {
        if (q.name == p->name && q.value == p->value) ++variant.matchCount;
      }
    }
  }

  const SEcuVariant* chosen = SelectVariant();
  if (chosen == nullptr) return false;
  trace.Print("Ecu Variant has been found \n");
  return OutputEcuVariant(*chosen, out, outLen);
}

bool CAlgo::SortAndSelect(const char* data, int32_t len, char* out, int32_t* outLen) {
  C_Debug& trace = C_Debug::GetInstance();
  if (!BuildEcuDatas(data, len)) {
    trace.Print("CAlgo::BuildEcuDatas NOK \n");
    return false;
  }
  trace.Print("CAlgo::BuildEcuDatas OK \n");

  SelectionOrder(ecuVariants.variants);

  const SEcuVariant* chosen = SelectVariant();
  if (chosen == nullptr) return false;
  trace.Print("Ecu Variant has been found \n");
  return OutputEcuVariant(*chosen, out, outLen);
}
