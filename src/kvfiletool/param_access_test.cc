/*
 * Tests the parameter access functions against the built-in table, resetting g_RcInfo before each
 * test so that one test's selections and limits never leak into another. Expected values come from
 * the initial table, such as row 0's first item, the duplex rows' fully available items and the
 * zero ranges of the numeric rows. Several tests run steps in sequence, each relying on the state
 * the previous step left.
 */
#include "kvfiletool/param_access.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testing/captured_output.h"
#include "testing/record_reset.h"

namespace {

class ParamAccess : public ::testing::Test {
 protected:
  void SetUp() override { kvtest::ResetRcInfo(); }
  // Returns a reference into the global record, so writes through it change what the functions
  // under test read.
  Param& Row(int n) { return g_RcInfo.pParams[n]; }
};

// The cases cover a shortened option ("-mirro" vs "-mirror"), a longer option sharing a prefix
// ("-duplexmode"), case, a missing dash and options absent from the table.
TEST_F(ParamAccess, FindParamByOptionIsExact) {
  static const struct {
    const char* pszOption;
    int nRow;
  } cases[] = {
      {"-md", 0},          {"-mirro", 12}, {"-mirror", -1}, {"-duplex", 13},
      {"-duplexmode", 14}, {"-blue", 19},  {"-MD", -1},     {"md", -1},
      {"-", -1},           {"", -1},       {"-rcfile", -1}, {"-P", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(FindParamByOption(c.pszOption), c.nRow) << c.pszOption;
}

TEST_F(ParamAccess, GetParamTypeFollowsTheRowNumber) {
  for (int i = 0; i <= 12; ++i) EXPECT_EQ(GetParamType(i, &g_RcInfo), PARAM_TYPE_LIST) << i;
  for (int i = 15; i <= 19; ++i) EXPECT_EQ(GetParamType(i, &g_RcInfo), PARAM_TYPE_RANGE) << i;
  // 13 and 14 are list rows by content but none by number; -1, 20 and 1000 fail the bounds check.
  for (int i : {13, 14, -1, 20, 1000}) EXPECT_EQ(GetParamType(i, &g_RcInfo), PARAM_TYPE_NONE) << i;
}

TEST_F(ParamAccess, ListRowsAreRowsZeroToFourteen) {
  // The rc reader and the command line take tokens exactly there.
  for (int nRow = 0; nRow < kParamCount; ++nRow) {
    EXPECT_EQ(IsListRow(Row(nRow)), nRow <= kLastListRow) << nRow;
  }
}

TEST_F(ParamAccess, OfferedItemsAreThoseEnabledInTableOrder) {
  Param& media = Row(kRowMedia);
  auto positions = [](const Param& param) {
    std::vector<int> all;
    for (const int nItem : OfferedItems(param)) all.push_back(nItem);
    return all;
  };
  // Media starts with nothing enabled, so the range is empty before the writes below.
  EXPECT_TRUE(OfferedItems(media).empty());
  media.anEnable[0] = 1;
  media.anEnable[3] = 1;
  media.anEnable[8] = 1;  // the last item
  media.anEnable[9] = 1;  // past the items: never offered
  EXPECT_EQ(positions(media), (std::vector<int>{0, 3, 8}));
  EXPECT_FALSE(OfferedItems(media).empty());
  EXPECT_EQ(positions(Row(13)), (std::vector<int>{0, 1, 2}));  // always available
  EXPECT_TRUE(OfferedItems(Row(15)).empty());                  // a number
}

// The steps depend on order: "Plain" moves row 0 from 0 to 1, the refused "Inkjet" drops it to -1,
// enabling item 2 lets the checked call select it, and the unknown-token loop then shows it stays
// 2.
TEST_F(ParamAccess, SelectItemWithAndWithoutCheck) {
  // Unchecked: a known token is selected whatever its availability.
  EXPECT_EQ(SelectItem(0, "Plain", &g_RcInfo, 0), 0);
  EXPECT_EQ(Row(0).nIndex, 1);

  // Checked and unavailable: refused, and the row loses its selection.
  EXPECT_EQ(SelectItem(0, "Inkjet", &g_RcInfo, 1), kResultNotAvailable);
  EXPECT_EQ(Row(0).nIndex, -1);

  // Checked and available.
  Row(0).anEnable[2] = 1;
  EXPECT_EQ(SelectPermittedItem(0, "Inkjet", &g_RcInfo), 0);
  EXPECT_EQ(Row(0).nIndex, 2);

  // Unknown tokens, display names and other cases change nothing.
  for (const char* pszToken : {"Plain Paper", "plain", "", "PlainX"}) {
    EXPECT_EQ(SelectItem(0, pszToken, &g_RcInfo, 0), kResultNotFound) << pszToken;
    EXPECT_EQ(SelectItem(0, pszToken, &g_RcInfo, 1), kResultNotFound) << pszToken;
    EXPECT_EQ(Row(0).nIndex, 2);
  }
  // "Off" is only row 2's display name; its token is "OFF".
  EXPECT_EQ(SelectItem(2, "Off", &g_RcInfo, 0), kResultNotFound);

  // A numeric row has no tokens.
  EXPECT_EQ(SelectItem(15, "0", &g_RcInfo, 0), kResultNotFound);

  // The duplex rows start available.
  EXPECT_EQ(SelectPermittedItem(13, "DuplexTumble", &g_RcInfo), 0);
  EXPECT_EQ(Row(13).nIndex, 2);
}

TEST_F(ParamAccess, SetNumericalParamChecksTheRangeAt32Bits) {
  Row(15).nMin = -20;
  Row(15).nMax = 20;
  static const struct {
    const char* pszText;
    int nCheck;
    int nResult;
    int nStored;  // nValue afterwards (starts at 7 every time)
  } cases[] = {
      {"20", 1, 0, 20},
      {"-20", 1, 0, -20},
      {"21", 1, kResultOutOfRange, 7},
      {"-21", 1, kResultOutOfRange, 7},
      {"abc", 1, 0, 0},
      {"5abc", 1, 0, 5},
      {"65541", 1, kResultOutOfRange, 7},  // low 16 bits would be 5: compare before narrowing
      {"99999999999", 1, kResultOutOfRange, 7},
      {"21", 0, 0, 21},
      {"-32769", 0, 0, 32767},
      {"70000", 0, 0, 4464},
      {"99999999999", 0, 0, -1},  // saturates at the 32-bit maximum, whose low bits are -1
      {"-99999999999", 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszText);
    // Each case restarts at 7, so 7 afterwards means nothing was stored. Narrowing examples: 70000
    // - 65536 = 4464, -32769 wraps to 32767, and -99999999999 saturates to the 32-bit minimum,
    // whose low bits are 0. "abc" converts to 0, which lies inside the range.
    Row(15).nValue = 7;
    EXPECT_EQ(SetNumericalParam(15, c.pszText, &g_RcInfo, c.nCheck), c.nResult);
    EXPECT_EQ(Row(15).nValue, c.nStored);
  }
}

// After reset the numeric rows have nMin and nMax both 0, so the checked setter accepts only 0.
TEST_F(ParamAccess, UntouchedNumericRowAcceptsOnlyZero) {
  EXPECT_EQ(SetNumericalParam(16, "0", &g_RcInfo, 1), 0);
  EXPECT_EQ(SetNumericalParam(16, "1", &g_RcInfo, 1), kResultOutOfRange);
  EXPECT_EQ(SetNumericalParam(16, "-1", &g_RcInfo, 1), kResultOutOfRange);
}

TEST_F(ParamAccess, GetParamItemValueBufferEdgeAndKinds) {
  char szBuf[64];
  std::memset(szBuf, '#', sizeof szBuf);
  SelectItem(1, "Photo", &g_RcInfo, 0);  // five letters
  // With nSize 6 the five letters reach nSize - 1 and are refused; nSize 7 leaves room.
  EXPECT_EQ(GetParamItemValue(1, &g_RcInfo, szBuf, 6), -1);
  EXPECT_EQ(szBuf[0], '#');  // untouched when refused
  EXPECT_EQ(GetParamItemValue(1, &g_RcInfo, szBuf, 7), 0);
  EXPECT_STREQ(szBuf, "Photo");

  // Rows 13 and 14 have a selection but no kind.
  EXPECT_EQ(GetParamItemValue(13, &g_RcInfo, szBuf, 64), -1);
  EXPECT_EQ(GetParamItemValue(14, &g_RcInfo, szBuf, 64), -1);
  EXPECT_EQ(GetParamItemValue(20, &g_RcInfo, szBuf, 64), -1);
  EXPECT_EQ(GetParamItemValue(-1, &g_RcInfo, szBuf, 64), -1);

  // A list row without a selection.
  Row(0).nIndex = -1;
  EXPECT_EQ(GetParamItemValue(0, &g_RcInfo, szBuf, 64), -1);

  // An untouched numeric row: range 0..0, value 0.
  EXPECT_EQ(GetParamItemValue(17, &g_RcInfo, szBuf, 2), -1);
  EXPECT_EQ(GetParamItemValue(17, &g_RcInfo, szBuf, 3), 0);
  EXPECT_STREQ(szBuf, "0");

  // Numeric rows need a consistent range holding the value.
  Row(18).nMin = -50;
  Row(18).nMax = 50;
  Row(18).nValue = -42;
  EXPECT_EQ(GetParamItemValue(18, &g_RcInfo, szBuf, 64), 0);
  EXPECT_STREQ(szBuf, "-42");
  Row(18).nValue = 51;
  EXPECT_EQ(GetParamItemValue(18, &g_RcInfo, szBuf, 64), -1);
  Row(18).nMin = 60;
  Row(18).nValue = 55;
  EXPECT_EQ(GetParamItemValue(18, &g_RcInfo, szBuf, 64), -1);
}

TEST_F(ParamAccess, GetPjpInnerValueOfTheSelection) {
  // Row 0 starts at item 0, whose inner code is 9; the other rows are selected unchecked, so
  // availability plays no part.
  EXPECT_EQ(GetPjpInnerValue(0, &g_RcInfo), 9);  // PlainDuplex
  SelectItem(1, "Best", &g_RcInfo, 0);
  EXPECT_EQ(GetPjpInnerValue(1, &g_RcInfo), 3);
  SelectItem(3, "EnvKaku2", &g_RcInfo, 0);
  EXPECT_EQ(GetPjpInnerValue(3, &g_RcInfo), 71);
}

TEST_F(ParamAccess, GetSelectedItemNameByKey) {
  // Keys are row names, not options, and match case-sensitively, so "media" finds nothing;
  // Brightness is a numeric row without items.
  EXPECT_STREQ(GetSelectedItemName("ColorOrMono", &g_RcInfo), "Mono");
  EXPECT_STREQ(GetSelectedItemName("KVDuplexMode", &g_RcInfo), "Normal");
  EXPECT_EQ(GetSelectedItemName("Brightness", &g_RcInfo), nullptr);
  EXPECT_EQ(GetSelectedItemName("Nothing", &g_RcInfo), nullptr);
  EXPECT_EQ(GetSelectedItemName("media", &g_RcInfo), nullptr);
  Row(0).nIndex = -1;
  EXPECT_EQ(GetSelectedItemName("Media", &g_RcInfo), nullptr);
}

TEST_F(ParamAccess, SetPrinterOption) {
  const char* aOk[] = {"ignored", "-P", "lp0"};
  EXPECT_EQ(SetPrinterOption(aOk, &g_RcInfo), 0);
  EXPECT_STREQ(g_RcInfo.szPrinter, "lp0");

  // 31 characters just fit and 32 are refused below, so szPrinter holds 32 bytes.
  const std::string s31(31, 'a');
  const char* aFits[] = {nullptr, "-P", s31.c_str()};
  EXPECT_EQ(SetPrinterOption(aFits, &g_RcInfo), 0);
  EXPECT_EQ(std::string(g_RcInfo.szPrinter), s31);

  const std::string s32(32, 'b');
  const std::string sLong(5000, 'c');
  static const struct {
    const char* pszOption;
    const char* pszValue;
  } refused[] = {{"-p", "lp1"}, {"-md", "Plain"}, {"-P", s32.c_str()}, {"-P", sLong.c_str()}};
  // Each refusal writes the whole pair to the error output and leaves the 31-character name from
  // the earlier step.
  for (const auto& c : refused) {
    const char* aArgs[] = {nullptr, c.pszOption, c.pszValue};
    kvtest::CapturedOutput err;
    EXPECT_EQ(SetPrinterOption(aArgs, &g_RcInfo), 2);
    EXPECT_EQ(err.Finish(),
              std::string("Error: ") + c.pszOption + " " + c.pszValue + " :invalid option !!\n");
    EXPECT_EQ(std::string(g_RcInfo.szPrinter), s31);
  }
}

// Each death message matched is the text of the asserted expression.
TEST_F(ParamAccess, ProgrammingErrorsAreCaughtDeathTest) {
  char szBuf[8];
  EXPECT_DEATH(GetParamType(0, nullptr), "pRcInfo");
  EXPECT_DEATH(GetParamItemValue(0, nullptr, szBuf, 8), "pRcInfo");
  EXPECT_DEATH(GetParamItemValue(0, &g_RcInfo, nullptr, 8), "pszBuf");
  EXPECT_DEATH(GetParamItemValue(0, &g_RcInfo, szBuf, 0), "nSize");
  Row(0).nIndex = -1;
  EXPECT_DEATH(GetPjpInnerValue(0, &g_RcInfo), "pParam->nIndex >= 0");
}

}  // namespace
