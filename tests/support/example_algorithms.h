#ifndef BQX_TESTS_SUPPORT_EXAMPLE_ALGORITHMS_H
#define BQX_TESTS_SUPPORT_EXAMPLE_ALGORITHMS_H

#include <memory>

#include "algorithms/cnh_algo.h"
#include "algorithms/fiat_algo.h"
#include "algorithms/mercedes_algo.h"
#include "algorithms/psa_algo.h"
#include "algorithms/renault_algo.h"
#include "interface/router.h"

// Adds the five algorithms as the shipped example configuration creates
// them, with its parameter names, in its order.
inline void AddExampleAlgorithms(bqx::CRouter& router) {
  router.Add(std::make_unique<bqx::CFiatAlgo>(1, bqx::SFiatParameters{"IsoCode"}));
  router.Add(std::make_unique<bqx::CCNHAlgo>(2));
  router.Add(
      std::make_unique<bqx::CRenaultAlgo>(10, bqx::SRenaultParameters{"DiagVersion", "SoftVersion1", "SoftVersion2"}));
  router.Add(std::make_unique<bqx::CPsaAlgo>(11));
  router.Add(std::make_unique<bqx::CMercedesAlgo>(20, bqx::SMercedesParameters{"DIAG", "MB_NUMBER"}));
}

#endif  // BQX_TESTS_SUPPORT_EXAMPLE_ALGORITHMS_H
