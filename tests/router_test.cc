#include "interface/router.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <ostream>
#include <thread>
#include <vector>

#include "support/test_algo.h"

using bqx::CAlgo;
using bqx::CRouter;

namespace {

TEST(RouterTest, FindsTheFirstObjectWithTheIdInOrderOfAdding) {
  CRouter router;
  EXPECT_EQ(router.FindAlgo(1), nullptr);
  auto first = std::make_unique<CTestAlgo>(1);
  auto ten = std::make_unique<CTestAlgo>(10);
  auto again = std::make_unique<CTestAlgo>(1);
  // Raw pointers are taken before the moves, which leave the unique_ptrs empty.
  CAlgo* firstPtr = first.get();
  CAlgo* tenPtr = ten.get();
  router.Add(std::move(first));
  router.Add(std::move(ten));
  router.Add(std::move(again));
  EXPECT_EQ(router.Count(), 3u);
  EXPECT_EQ(router.FindAlgo(1), firstPtr);
  EXPECT_EQ(router.FindAlgo(10), tenPtr);
  EXPECT_EQ(router.FindAlgo(2), nullptr);
  router.Add(nullptr);
  EXPECT_EQ(router.Count(), 3u);
}

TEST(RouterTest, ClearDeletesEveryWholeObjectAndStartsAfresh) {
  // Declared before the registry so as to outlive it: the object added last is deleted when the
  // registry goes out of scope, and its destructor still writes here.
  int destroyed = 0;
  CRouter router;
  router.Clear();
  router.Add(std::make_unique<CTestAlgo>(1, &destroyed));
  router.Add(std::make_unique<CTestAlgo>(10, &destroyed));
  router.Clear();
  // The maker's destructor ran: deletion through the base reached it.
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(router.Count(), 0u);
  EXPECT_EQ(router.FindAlgo(1), nullptr);
  router.Clear();
  EXPECT_EQ(destroyed, 2);

  auto next = std::make_unique<CTestAlgo>(10, &destroyed);
  CAlgo* nextPtr = next.get();
  router.Add(std::move(next));
  EXPECT_EQ(router.At(0), nextPtr);
  EXPECT_EQ(router.FindAlgo(10), nextPtr);
}

TEST(RouterTest, DestroyingTheRegistryDeletesWhatItHolds) {
  int destroyed = 0;
  {
    CRouter router;
    router.Add(std::make_unique<CTestAlgo>(1, &destroyed));
    router.Add(std::make_unique<CTestAlgo>(2, &destroyed));
  }
  EXPECT_EQ(destroyed, 2);
}

TEST(RouterTest, GetInstanceAlwaysReturnsTheSameRegistry) {
  CRouter& a = CRouter::GetInstance();
  // The instance is shared by the whole process; clearing empties it but must leave it the same
  // object.
  a.Clear();
  CRouter& b = CRouter::GetInstance();
  EXPECT_EQ(&a, &b);
}

// The gate's order. A holder takes the registry first; then the others come
// one by one, each once the one before waits; the holder lets go, and each
// notes itself while it holds the registry. Who went in, in order: groups of
// those that go in together (in any order among them).
enum class EHolder { kLookup, kChange };

struct SGateCase {
  const char* what;
  EHolder first;
  std::vector<EHolder> coming;
  std::vector<std::vector<int>> order;
};

void PrintTo(const SGateCase& gate, std::ostream* out) { *out << gate.what; }

class GateOrderTest : public testing::TestWithParam<SGateCase> {};

TEST_P(GateOrderTest, EachGoesInInItsTurn) {
  const SGateCase& gate = GetParam();
  CRouter router;
  std::mutex noted;
  std::vector<int> order;
  auto note = [&](int who) {
    std::lock_guard<std::mutex> lock(noted);
    order.push_back(who);
  };
  auto reading = gate.first == EHolder::kLookup ? std::make_unique<CRouter::CReading>(router) : nullptr;
  auto changing = gate.first == EHolder::kChange ? std::make_unique<CRouter::CChanging>(router) : nullptr;
  std::vector<std::thread> threads;
  int lookups = 0;
  int changes = 0;
  for (int who = 0; who < static_cast<int>(gate.coming.size()); ++who) {
    if (gate.coming[who] == EHolder::kLookup) {
      threads.emplace_back([&router, &note, who] {
        CRouter::CReading holding(router);
        note(who);
      });
      ++lookups;
    } else {
      threads.emplace_back([&router, &note, who] {
        CRouter::CChanging holding(router);
        note(who);
      });
      ++changes;
    }
    for (;;) {
      const CRouter::SWaiting waiting = router.Waiting();
      if (waiting.lookups == lookups && waiting.changes == changes) break;
      std::this_thread::yield();
    }
  }
  reading.reset();
  changing.reset();
  for (std::thread& thread : threads) thread.join();

  std::vector<int> expected;
  size_t at = 0;
  for (std::vector<int> group : gate.order) {
    ASSERT_LE(at + group.size(), order.size());
    std::sort(order.begin() + static_cast<long>(at), order.begin() + static_cast<long>(at + group.size()));
    std::sort(group.begin(), group.end());
    expected.insert(expected.end(), group.begin(), group.end());
    at += group.size();
  }
  EXPECT_EQ(order, expected);
}

constexpr EHolder kLookup = EHolder::kLookup;
constexpr EHolder kChange = EHolder::kChange;

INSTANTIATE_TEST_SUITE_P(
    RouterTest, GateOrderTest,
    testing::Values(
        // A thread that changes in a loop cannot hold a lookup off.
        SGateCase{"LookupBeforeALaterChange", kChange, {kLookup, kChange}, {{0}, {1}}},
        // Nor can a stream of lookups hold a change off.
        SGateCase{"ChangeBeforeALaterLookup", kLookup, {kChange, kLookup}, {{0}, {1}}},
        SGateCase{"LookupsBehindAChangeGoInTogether", kChange, {kLookup, kLookup, kChange}, {{0, 1}, {2}}},
        SGateCase{"EachInTheOrderItCame", kChange, {kChange, kLookup, kChange, kLookup}, {{0}, {1}, {2}, {3}}}),
    [](const testing::TestParamInfo<SGateCase>& info) { return std::string(info.param.what); });

}  // namespace
