#include "diag/check.h"

#include <gtest/gtest.h>

namespace {

TEST(CheckDeathTest, FailedConditionIsNamedAndAborts) {
  const int* pRcInfo = nullptr;
  EXPECT_DEATH(KV_CHECK(pRcInfo), "pRcInfo");
  int nValue = 1;
  KV_CHECK(nValue == 1);  // a passing check does nothing
}

}  // namespace
