// The storage engine's invariant checks: compiled in where the build asks for them, and then
// ending the process with the invariant's name; compiled out (the condition not even evaluated)
// in the product.
#include "storage/invariant.h"

#include <gtest/gtest.h>

namespace korva {
namespace {

#if defined(KORVA_CHECK_INVARIANTS) && KORVA_CHECK_INVARIANTS
constexpr bool kChecked = true;
#else
constexpr bool kChecked = false;
#endif

TEST(Invariant, TheConditionIsEvaluatedOnlyInACheckingBuild) {
  int evaluated = 0;
  KORVA_INVARIANT(++evaluated > 0, "counted");
  EXPECT_EQ(evaluated, kChecked ? 1 : 0);
}

TEST(InvariantDeathTest, ABrokenInvariantEndsTheProcessNamingIt) {
  if (!kChecked) GTEST_SKIP() << "this build does not check the invariants";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(KORVA_INVARIANT(1 + 1 == 3, "the sum of two ones"),
               "storage invariant broken: the sum of two ones");
}

}  // namespace
}  // namespace korva
