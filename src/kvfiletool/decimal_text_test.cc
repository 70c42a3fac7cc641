/*
 * Checks ParseInt32 on signs, white space, trailing text and saturation, and NarrowTo16 on the low
 * 16 bits it keeps.
 */
#include "kvfiletool/decimal_text.h"

#include <gtest/gtest.h>

namespace {

// "- 5" gives 0 because the digits must follow the sign directly, and a digit run of any length
// saturates rather than overflowing.
TEST(ParseInt32, ConvertsLikeBase10WithSaturation) {
  static const struct {
    const char* pszText;
    int32_t nExpected;
  } cases[] = {
      {"0", 0},
      {"20", 20},
      {"-20", -20},
      {"+7", 7},
      {"  \t42", 42},
      {"5abc", 5},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {"- 5", 0},
      {"2147483647", 2147483647},
      {"2147483648", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"-2147483649", -2147483647 - 1},
      {"99999999999999999999999999999", 2147483647},
      {"-99999999999999999999999999999", -2147483647 - 1},
      {"000000000000000000000000000012", 12},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseInt32(c.pszText), c.nExpected) << '"' << c.pszText << '"';
  }
}

TEST(NarrowTo16, KeepsTheLowSixteenBits) {
  EXPECT_EQ(NarrowTo16(32767), 32767);
  EXPECT_EQ(NarrowTo16(32768), -32768);
  EXPECT_EQ(NarrowTo16(65537), 1);
  EXPECT_EQ(NarrowTo16(-1), -1);
  // 2147483647 is 0x7FFFFFFF; its low 16 bits, 0xFFFF, read as -1.
  EXPECT_EQ(NarrowTo16(2147483647), -1);
}

}  // namespace
