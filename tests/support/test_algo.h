#ifndef BQX_TESTS_SUPPORT_TEST_ALGO_H
#define BQX_TESTS_SUPPORT_TEST_ALGO_H

#include <cstdint>

#include "core/algo.h"

// A stand-in algorithm: parses like every algorithm, answers with a fixed
// result and tells the test how often it was called and when it died.
class CTestAlgo : public bqx::CAlgo {
 public:
  explicit CTestAlgo(int32_t id, int* destroyed = nullptr, bool answer = true)
      : bqx::CAlgo(id), destroyedCounter(destroyed), result(answer) {}
  ~CTestAlgo() override {
    if (destroyedCounter != nullptr) ++*destroyedCounter;
  }

  bool FindVariant(const char* data, int32_t len, char*, int32_t*) override {
    ++calls;
    BuildEcuDatas(data, len);
    return result;
  }
  bqx::SEcuVariant* SelectVariant() override { return nullptr; }

  int calls = 0;

 private:
  int* destroyedCounter;
  bool result;
};

#endif  // BQX_TESTS_SUPPORT_TEST_ALGO_H
