#include "diag/assert.h"

#include <gtest/gtest.h>

namespace {

TEST(AssertDeathTest, FailedConditionIsNamedAndAborts) {
  const int* pRcInfo = nullptr;
  EXPECT_DEATH(KV_ASSERT(pRcInfo), "pRcInfo");
  int nValue = 1;
  KV_ASSERT(nValue == 1);  // a passing assertion does nothing
}

}  // namespace
