/*
 * Exercises the registry that owns the algorithms: adding hands over ownership, lookup by id
 * follows the order of adding, and clearing or destroying the registry deletes what it holds. A
 * counter passed to the test algorithms records their destruction.
 */
#include "interface/router.h"

#include <gtest/gtest.h>

#include <memory>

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

}  // namespace
