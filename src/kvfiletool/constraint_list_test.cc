/*
 * Checks IsValueInSet against a table of cases and the constraint list against the shared record
 * g_RcInfo. Each membership case runs on exact-size copies of its texts and also checks that the
 * set text is unchanged afterwards. The list tests reset the record before and after each test,
 * then add, refuse and release texts and read the count and the entries directly.
 */
#include "kvfiletool/constraint_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "kvfiletool/rc_info.h"
#include "testing/record_reset.h"

namespace {

// A copy in an allocation of exactly its size, so the sanitizers catch a read
// past the terminating zero.
std::unique_ptr<char[]> ExactCopy(const char* pszText) {
  const size_t nSize = std::strlen(pszText) + 1;
  auto pCopy = std::make_unique<char[]>(nSize);
  std::memcpy(pCopy.get(), pszText, nSize);
  return pCopy;
}

// For kind 1 the value and every number are cut to their low 16 bits before comparing: "70000"
// becomes 70000 - 65536 = 4464, and "abc" reads as 0, so it matches the element "0" of "{3,0}".
TEST(IsValueInSet, Cases) {
  static const struct {
    int nKind;
    const char* pszValue;
    const char* pszSet;
    int nExpected;
  } cases[] = {
      // Item values: exact text, whole element.
      {0, "1200", "{300,600,750,1200,1200x2400}", 1},
      {0, "120", "{300,600,750,1200,1200x2400}", 0},
      {0, "12000", "{300,600,750,1200,1200x2400}", 0},
      {0, "300", "{300,600,750,1200,1200x2400}", 1},
      {0, "1200x2400", "{300,600,750,1200,1200x2400}", 1},
      {2, "Plain", "Media={Plain,Glossy}", 1},
      {2, "Glossy", "Media={Plain,Glossy}", 1},
      {2, "plain", "Media={Plain,Glossy}", 0},
      {2, "Gloss", "Media={Plain,Glossy}", 0},
      {2, "Media", "Media={Plain,Glossy}", 0},
      {0, "", "{}", 1},
      {0, "x", "{}", 0},
      {0, "", "{a,b}", 0},
      {0, "", "{a,,b}", 1},
      // Only the first set counts.
      {0, "b", "K={a}*L={b}", 0},
      // Missing or misordered braces.
      {0, "a", "a,b", 0},
      {0, "a", "{a", 0},
      {0, "a", "a}", 0},
      {0, "a", "}{a}", 0},
      {1, "0", "}{", 0},
      // Numbers: single values, ranges either way round, open ends.
      {1, "1200", "{300,600,750,1200,1200x2400}", 1},
      {1, "120", "{300,600,750,1200,1200x2400}", 0},
      {1, "2400", "{300,600,750,1200,1200x2400}", 0},
      {1, "+0300", "{300}", 1},
      {1, "5", "{ 5}", 1},
      {1, "1", "{1~5}", 1},
      {1, "3", "{1~5}", 1},
      {1, "5", "{1~5}", 1},
      {1, "6", "{1~5}", 0},
      {1, "0", "{1~5}", 0},
      {1, "1", "{5~1}", 1},
      {1, "3", "{5~1}", 1},
      {1, "5", "{5~1}", 1},
      {1, "6", "{5~1}", 0},
      {1, "-3", "{-5~5}", 1},
      {1, "-6", "{5~-5}", 0},
      {1, "0", "{~5}", 1},
      {1, "5", "{~5}", 1},
      {1, "6", "{~5}", 0},
      {1, "-1", "{~5}", 0},
      {1, "7", "{7~}", 1},
      {1, "8", "{7~}", 0},
      {1, "0", "{7~}", 0},  // not the range 0..7
      {1, "9", "{1,3~4,9~12}", 1},
      {1, "2", "{1,3~4,9~12}", 0},
      {1, "0", "{}", 1},
      {1, "1", "{}", 0},
      {1, "", "{}", 1},
      {1, "abc", "{3,0}", 1},
      // 16-bit narrowing of the value and of the numbers.
      {1, "65536", "{0}", 1},
      {1, "70000", "{4464}", 1},
      {1, "-1", "{65535}", 1},
      {1, "1", "{65537}", 1},
      {1, "40000", "{-32768~32767}", 1},
      {1, "99999999999", "{-1}", 1},  // saturates to 2^31-1, low 16 bits are -1
      // A "," after the "}": the last element runs on up to it.
      {0, "b", "K={a,b}*L={c,d}", 0},
      {0, "b}*L={c", "K={a,b}*L={c,d}", 1},
      {0, "a", "K={a,b}*L={c,d}", 1},
      {0, "d", "K={a,b}*L={c,d}", 0},
      {0, "", "{},x", 0},
      {1, "7", "K={1,5}x~9,z", 1},
      {1, "10", "K={1,5}x~9,z", 0},
      {1, "5", "K={1,5}x~9,z", 1},
      {1, "7", "K={1,5}x~9", 0},
      {0, "A4_B", kBuiltinConstraints[0], 1},
      {0, "Hagaki_B", kBuiltinConstraints[0], 0},
      // Kinds outside 0..2.
      {3, "a", "{a}", 0},
      {-1, "a", "{a}", 0},
      {3, "1", "{1}", 0},
  };
  // In "K={1,5}x~9,z" the second element runs on to the next comma as "5}x~9", which reads as 5 to
  // 9 since the number stops at "}". So 5 and 7 are in and 10 is out; without the trailing comma
  // the element stops at "}" and 7 is out.
  for (const auto& c : cases) {
    auto pValue = ExactCopy(c.pszValue);
    auto pSet = ExactCopy(c.pszSet);
    EXPECT_EQ(IsValueInSet(c.nKind, pValue.get(), pSet.get()), c.nExpected)
        << "kind " << c.nKind << " value \"" << c.pszValue << "\" set \"" << c.pszSet << "\"";
    // The set must come back exactly as it was passed in; any write into it shows here as a
    // differing string.
    EXPECT_STREQ(pSet.get(), c.pszSet);
  }
  // A null value or a null set text gives 0 instead of being read.
  EXPECT_EQ(IsValueInSet(0, nullptr, "{}"), 0);
  EXPECT_EQ(IsValueInSet(0, "", nullptr), 0);
}

// Every test here works on the one global record, so it is reset both before and after each test
// to keep added texts from carrying over.
class ConstraintList : public ::testing::Test {
 protected:
  void SetUp() override { kvtest::ResetRcInfo(); }
  void TearDown() override { kvtest::ResetRcInfo(); }

  static int Count() { return g_RcInfo.nConstraints; }
  static std::string At(int n) { return g_RcInfo.ppszConstraints[n]; }
  // EXPECT_EQ on two const char* compares the pointers, so this checks that the first two entries
  // are the built-in arrays themselves, not copies of them.
  static void ExpectOnlyBuiltIns() {
    EXPECT_EQ(g_RcInfo.nConstraints, 2);
    EXPECT_EQ(g_RcInfo.ppszConstraints[0], kBuiltinConstraints[0]);
    EXPECT_EQ(g_RcInfo.ppszConstraints[1], kBuiltinConstraints[1]);
  }
};

TEST_F(ConstraintList, AddsACopyOnceAndCutsAfterTheLastBrace) {
  char szText[] = "A={1,2}*B={x}";
  AddConstraint(szText, &g_RcInfo);
  ASSERT_EQ(Count(), 3);
  // The stored pointer differs from the argument, so changing szText below must leave the stored
  // text unchanged.
  EXPECT_NE(g_RcInfo.ppszConstraints[2], szText);
  szText[0] = 'Z';  // the list keeps its own copy
  EXPECT_EQ(At(2), "A={1,2}*B={x}");

  // Equal texts, also equal only up to the last "}", are not added again.
  AddConstraint("A={1,2}*B={x}", &g_RcInfo);
  // Cut after its last "}", this equals the text already listed, so it is not added.
  AddConstraint("A={1,2}*B={x} trailing", &g_RcInfo);
  EXPECT_EQ(Count(), 3);

  // The copy ends at the last "}", not the first.
  AddConstraint("C={a}*D={b}xyz", &g_RcInfo);
  ASSERT_EQ(Count(), 4);
  EXPECT_EQ(At(3), "C={a}*D={b}");
  // A lone "}" is enough: it has a brace and a length of 1.
  AddConstraint("}", &g_RcInfo);
  ASSERT_EQ(Count(), 5);
  EXPECT_EQ(At(4), "}");
}

TEST_F(ConstraintList, BuiltInTextsCountAsAdded) {
  AddConstraint(kBuiltinConstraints[0], &g_RcInfo);
  // After the cut at the last "}", this equals the second built-in text, so the list stays as it
  // was.
  AddConstraint((std::string(kBuiltinConstraints[1]) + "tail").c_str(), &g_RcInfo);
  ExpectOnlyBuiltIns();
}

TEST_F(ConstraintList, RefusesBadLengthsAndTextsWithoutBrace) {
  // This text is 1024 characters and is accepted; sTooLong has 1025 and is refused along with the
  // empty, brace-less and null texts.
  const std::string sLongest = std::string(1023, 'a') + "}";
  const std::string sTooLong = std::string(1024, 'a') + "}";
  for (const char* pszText : {"", "K={a", "abc", static_cast<const char*>(nullptr)}) {
    AddConstraint(pszText, &g_RcInfo);
  }
  AddConstraint(sTooLong.c_str(), &g_RcInfo);
  ExpectOnlyBuiltIns();

  AddConstraint(sLongest.c_str(), &g_RcInfo);
  ASSERT_EQ(Count(), 3);
  EXPECT_EQ(At(2), sLongest);
}

TEST_F(ConstraintList, FreeKeepsBuiltInsAndCanBeRepeated) {
  AddConstraint("A={1}", &g_RcInfo);
  AddConstraint("B={2}", &g_RcInfo);
  ASSERT_EQ(Count(), 4);
  FreeConstraint(&g_RcInfo);
  ExpectOnlyBuiltIns();
  // A second release finds nothing added and leaves the built-ins.
  FreeConstraint(&g_RcInfo);
  ExpectOnlyBuiltIns();

  // A released text may be added again.
  AddConstraint("A={1}", &g_RcInfo);
  ASSERT_EQ(Count(), 3);
  EXPECT_EQ(At(2), "A={1}");
}

TEST_F(ConstraintList, StopsAtItsRoom) {
  // The built-ins hold slots 0 and 1, so this loop fills slots 2 through kConstraintRoom - 1.
  for (int i = 2; i < kConstraintRoom; ++i) {
    AddConstraint(("N={" + std::to_string(i) + "}").c_str(), &g_RcInfo);
    ASSERT_EQ(Count(), i + 1);
  }
  // Full: a new text is refused, and nothing is written past the array.
  AddConstraint("N={extra}", &g_RcInfo);
  // "N={5}" is a duplicate as well as beyond the room, so neither text may change the count.
  AddConstraint("N={5}", &g_RcInfo);
  ASSERT_EQ(Count(), kConstraintRoom);
  EXPECT_EQ(At(kConstraintRoom - 1), "N={" + std::to_string(kConstraintRoom - 1) + "}");
  for (int i = 0; i < kConstraintRoom; ++i) EXPECT_NE(At(i), "N={extra}") << i;

  FreeConstraint(&g_RcInfo);
  ExpectOnlyBuiltIns();
  AddConstraint("N={extra}", &g_RcInfo);
  EXPECT_EQ(Count(), 3);
}

TEST(ConstraintListDeathTest, MissingRecordIsAProgrammingError) {
  // The death message must contain "pRcInfo", the text of the failing assertion.
  EXPECT_DEATH(FreeConstraint(nullptr), "pRcInfo");
  EXPECT_DEATH(AddConstraint("A={1}", nullptr), "pRcInfo");
}

}  // namespace
