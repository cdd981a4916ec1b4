#ifndef BQX_CONFIG_FACTORY_H
#define BQX_CONFIG_FACTORY_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/algo.h"

namespace bqx {

// How one algorithm ID becomes an object: the parameter-name elements its
// entry must hold, in the order of the parameters record, and the constructor
// call.
struct SAlgoMaker {
  int32_t algoId;
  const char* className;                 // for reports
  const char* const* parameterElements;  // parameterCount element names
  size_t parameterCount;
  // Builds the object from the texts of the parameter-name elements
  // (parameterCount of them, in the order above). Never null.
  std::unique_ptr<CAlgo> (*create)(int32_t algoId, const std::string* parameterTexts);
};

// The maker for algoId, or null when that ID creates nothing.
const SAlgoMaker* FindAlgoMaker(int32_t algoId);

// Every maker, in ascending order of ID: [AlgoMakersBegin(), AlgoMakersEnd()).
const SAlgoMaker* AlgoMakersBegin();
const SAlgoMaker* AlgoMakersEnd();

}  // namespace bqx

#endif  // BQX_CONFIG_FACTORY_H
