#include "config/factory.h"

#include <iterator>

#include "algorithms/cnh_algo.h"
#include "algorithms/fiat_algo.h"
#include "algorithms/mercedes_algo.h"
#include "algorithms/psa_algo.h"
#include "algorithms/renault_algo.h"

namespace bqx {

namespace {

constexpr const char* kFiatElements[] = {"ISOCODE_NAME"};
constexpr const char* kRenaultElements[] = {"DIAGVERSION_NAME", "SOFTVERSION1_NAME", "SOFTVERSION2_NAME"};
constexpr const char* kMercedesElements[] = {"DIAG_NAME", "MB_NUMBER_NAME"};

// Each record is complete before its object is constructed.
std::unique_ptr<CAlgo> CreateFiat(int32_t id, const std::string* texts) {
  SFiatParameters parameters;
  parameters.isoCodeName = texts[0];
  return std::make_unique<CFiatAlgo>(id, parameters);
}

std::unique_ptr<CAlgo> CreateCnh(int32_t id, const std::string*) { return std::make_unique<CCNHAlgo>(id); }

std::unique_ptr<CAlgo> CreateRenault(int32_t id, const std::string* texts) {
  SRenaultParameters parameters;
  parameters.diagVersionName = texts[0];
  parameters.softVersion1Name = texts[1];
  parameters.softVersion2Name = texts[2];
  return std::make_unique<CRenaultAlgo>(id, parameters);
}

std::unique_ptr<CAlgo> CreatePsa(int32_t id, const std::string*) { return std::make_unique<CPsaAlgo>(id); }

std::unique_ptr<CAlgo> CreateMercedes(int32_t id, const std::string* texts) {
  SMercedesParameters parameters;
  parameters.diagName = texts[0];
  parameters.mbNumberName = texts[1];
  return std::make_unique<CMercedesAlgo>(id, parameters);
}

template <size_t N>
constexpr size_t CountOf(const char* const (&)[N]) {
  return N;
}

// Keep the IDs ascending and unique: the lookup stops at the first match, so a repeated ID would
// hide the later row.
constexpr SAlgoMaker kMakers[] = {
    {1, "CFiatAlgo", kFiatElements, CountOf(kFiatElements), &CreateFiat},
    {2, "CCNHAlgo", nullptr, 0, &CreateCnh},
    {10, "CRenaultAlgo", kRenaultElements, CountOf(kRenaultElements), &CreateRenault},
    {11, "CPsaAlgo", nullptr, 0, &CreatePsa},
    {20, "CMercedesAlgo", kMercedesElements, CountOf(kMercedesElements), &CreateMercedes},
};

}  // namespace

const SAlgoMaker* AlgoMakersBegin() { return std::begin(kMakers); }
const SAlgoMaker* AlgoMakersEnd() { return std::end(kMakers); }

// For 11 the scan passes 1, 2 and 10 before it matches; 3 matches no row and gives null.
const SAlgoMaker* FindAlgoMaker(int32_t algoId) {
  for (const SAlgoMaker& maker : kMakers) {
    if (maker.algoId == algoId) return &maker;
  }
  return nullptr;
}

}  // namespace bqx
