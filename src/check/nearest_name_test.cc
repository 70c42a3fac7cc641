#include "check/nearest_name.h"

#include <gtest/gtest.h>

namespace {

TEST(NearestName, SuggestsOnlyPlausibleSlips) {
  static const char* const kNames[] = {"Media", "BResolution", "PaperType", "Plain",
                                       "A4",    "A5",          "Letter",    "ON"};
  static const struct {
    const char* pszWord;
    const char* pszExpected;  // null: no suggestion
  } cases[] = {
      {"Midea", "Media"},  // two letters swapped
      {"media", "Media"},  // case alone
      {"PLAIN", "Plain"},
      {"Letter}", "Letter"},       // one stray character
      {"Papertipe", "PaperType"},  // case and one letter
      {"BResolutoin", "BResolution"},
      {"A6", "A4"},  // a short word: one edit, first of the nearest
      {"on", "ON"},
      {"Plainx2", "Plain"},
      {"Foo", nullptr},
      {"Mediaaaa", nullptr},  // three edits from a five-letter name
      {"Glossy", nullptr},
      {"", nullptr},
      {"Media", nullptr},  // in the list as written: nothing to suggest
  };
  for (const auto& c : cases) {
    const char* pszGot = NearestName(c.pszWord, kNames);
    if (c.pszExpected == nullptr) {
      EXPECT_EQ(pszGot, nullptr) << c.pszWord;
    } else {
      EXPECT_STREQ(pszGot, c.pszExpected) << c.pszWord;
    }
  }
}

TEST(EditDistance, CountsEditsIgnoringCase) {
  EXPECT_EQ(EditDistance("", ""), 0);
  EXPECT_EQ(EditDistance("abc", ""), 3);
  EXPECT_EQ(EditDistance("AbC", "abc"), 0);
  EXPECT_EQ(EditDistance("ab", "ba"), 1);
  EXPECT_EQ(EditDistance("kitten", "sitting"), 3);
  EXPECT_EQ(EditDistance("[SelectionItem]", "[SelectoinItems]"), 2);
}

}  // namespace
