#include <cstring>
#include <queue>
#include <utility>

#include "core/algo.h"
#include "trace/debug.h"

namespace {

// Reorders variants exactly as a selection sort by descending number of
// expected parameters does: for each position i, the lowest position j >= i
// holding the greatest count is exchanged with i. A heap keyed by (count
// descending, position ascending) finds j in O(log n); the only entry that
// an exchange invalidates is the one of position i, which the scan has
// passed for good and which is recognised by its position.
void SelectionOrder(std::vector<SEcuVariant>& variants) {
  using Entry = std::pair<size_t, size_t>;  // (count, position)
  auto after = [](const Entry& a, const Entry& b) {
    if (a.first != b.first) return a.first < b.first;
    return a.second > b.second;
  };
  std::vector<Entry> entries;
  entries.reserve(variants.size());
  for (size_t position = 0; position < variants.size(); ++position) {
    entries.emplace_back(variants[position].params.size(), position);
  }
  std::priority_queue<Entry, std::vector<Entry>, decltype(after)> heap(after, std::move(entries));
  for (size_t i = 0; i < variants.size(); ++i) {
    while (heap.top().second < i) heap.pop();
    const size_t j = heap.top().second;
    heap.pop();
    if (j != i) {
      std::swap(variants[i], variants[j]);
      // Position j now holds the candidate that stood at i.
      heap.emplace(variants[j].params.size(), j);
    }
  }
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
