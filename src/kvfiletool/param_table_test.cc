/*
 * Checks the built-in table row by row: keys, options, item counts, initial selections, initial
 * availability, and a sample of items with their three parallel values. It then checks the two
 * built-in constraints and that the reset helper restores what tests change. Each test resets the
 * record first.
 */
#include "kvfiletool/rc_info.h"
#include "testing/record_reset.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class ParamTable : public ::testing::Test {
 protected:
  void SetUp() override { kvtest::ResetRcInfo(); }
};

TEST_F(ParamTable, RowsKeysOptionsAndInitialSelections) {
  static const struct {
    const char* pszName;
    const char* pszOption;
    int nCount;
    int nInitialIndex;
    const char* pszInitialToken;  // null for numeric rows
  } rows[] = {
      {"Media", "-md", 9, 0, "PlainDuplex"},
      {"BResolution", "-reso", 6, 2, "Fast"},
      {"BiDirPrint", "-bidir", 2, 1, "ON"},
      {"PaperType", "-pt", 33, 0, "A3"},
      {"PaperThick", "-thick", 3, 0, "Regular"},
      {"PaperSource", "-feed", 3, 0, "AutoSelect"},
      {"ColorOrMono", "-corm", 2, 1, "Mono"},
      {"ColorMatch", "-cm", 3, 0, "Natural"},
      {"JpegPrinting", "-jpeg", 3, 0, "Recommended"},
      {"HalfTone", "-ht", 2, 0, "Diffusion"},
      {"ColorEnhance", "-ce", 2, 0, "OFF"},
      {"SlowDrying", "-sd", 2, 0, "OFF"},
      {"KVMirror", "-mirro", 2, 0, "OFF"},
      {"KVDuplex", "-duplex", 3, 0, "None"},
      {"KVDuplexMode", "-duplexmode", 3, 0, "Normal"},
      {"Brightness", "-brit", 0, -1, nullptr},
      {"Contrast", "-cont", 0, -1, nullptr},
      {"RedKey", "-red", 0, -1, nullptr},
      {"GreenKey", "-green", 0, -1, nullptr},
      {"BlueKey", "-blue", 0, -1, nullptr},
  };
  // The loop below assumes twenty rows and indexes rows[] without a bound of its own.
  ASSERT_EQ(g_RcInfo.nParamCount, 20);
  int nItems = 0;
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    const Param& param = g_RcInfo.pParams[i];
    EXPECT_STREQ(param.pszName, rows[i].pszName);
    EXPECT_STREQ(param.pszOption, rows[i].pszOption);
    EXPECT_EQ(param.nCount, rows[i].nCount);
    // Numeric rows start with selection -1.
    EXPECT_EQ(param.nIndex, rows[i].nInitialIndex);
    EXPECT_EQ(param.nMin, 0);
    EXPECT_EQ(param.nMax, 0);
    EXPECT_EQ(param.nValue, 0);
    if (rows[i].pszInitialToken != nullptr) {
      // Reading the token at the initial selection through the record shows that the selection and
      // the parallel arrays line up.
      EXPECT_STREQ(param.ppszValue[param.nIndex], rows[i].pszInitialToken);
    } else {
      EXPECT_EQ(param.ppszValue, nullptr);
      EXPECT_EQ(param.ppszDisplay, nullptr);
      EXPECT_EQ(param.pnInner, nullptr);
    }
    // Only the duplex rows start with items available.
    for (int j = 0; j < kMaxItems; ++j) {
      // 1 exactly for rows 13 and 14 below nCount; 0 everywhere else, including slots past the
      // items.
      EXPECT_EQ(param.anEnable[j], (i == 13 || i == 14) && j < param.nCount ? 1 : 0) << j;
    }
    nItems += param.nCount;
  }
  // 9 + 6 + 2 + 33 + 3 + 3 + 2 + 3 + 3 + 2 + 2 + 2 + 2 + 3 + 3 = 78; numeric rows add nothing.
  EXPECT_EQ(nItems, 78);
}

TEST_F(ParamTable, ItemsCarryTokenDisplayNameAndInnerCode) {
  static const struct {
    int nRow;
    int nPos;
    const char* pszToken;
    const char* pszDisplay;
    int nInner;
  } items[] = {
      {0, 0, "PlainDuplex", "Plain Duplex Paper", 9},
      {0, 3, "KestovaGlossyR", "Kestova QG45 Photo Paper", 8},
      {0, 8, "HagakiUra", "HagakiUra", 7},
      {1, 0, "PlainFast", "Plain Fast", 0},
      {1, 5, "Best", "Best", 3},
      {2, 0, "OFF", "Off", 0},
      {3, 1, "KvA3_B_S", "A3 (Borderless)", 290},
      {3, 24, "DoublePostcardRotated", "Postcard 2 (Double)", 82},
      {3, 32, "EnvKaku2", "K2 Envelope", 71},
      {4, 2, "Env", "Envelope", 4},
      {5, 0, "AutoSelect", "Auto Select", 0},
      {6, 1, "Mono", "Grayscale", 1},
      {7, 2, "None", "None", 0},
      {8, 0, "Recommended", "Recommended Setting", 2},
      {8, 2, "SpeedPrior", "Improved Print Speed", 3},
      {9, 1, "Dither", "Dither", 0},
      {12, 1, "ON", "On", 1},
      {13, 1, "DuplexNoTumble", "Long-Edge Binding", 1},
      {14, 2, "Duplex2", "Duplex 2 (Slower print speed & less ink)", 2},
  };
  for (const auto& item : items) {
    SCOPED_TRACE(item.pszToken);
    const Param& param = g_RcInfo.pParams[item.nRow];
    EXPECT_STREQ(param.ppszValue[item.nPos], item.pszToken);
    EXPECT_STREQ(param.ppszDisplay[item.nPos], item.pszDisplay);
    // One check per array, so a misaligned entry in any of the three parallel arrays shows at its
    // position.
    EXPECT_EQ(param.pnInner[item.nPos], item.nInner);
  }
}

TEST_F(ParamTable, RecordStartsWithTwoBuiltInConstraints) {
  EXPECT_EQ(g_RcInfo.nFixedConstraints, 2);
  EXPECT_EQ(g_RcInfo.nConstraints, 2);
  // Compared as pointers, not strings: the record must hold the very strings of
  // kBuiltinConstraints.
  EXPECT_EQ(g_RcInfo.ppszConstraints[0], kBuiltinConstraints[0]);
  EXPECT_EQ(g_RcInfo.ppszConstraints[1], kBuiltinConstraints[1]);
  // Only the tail of each constraint is checked, as a substring.
  EXPECT_NE(std::strstr(kBuiltinConstraints[0], "*RResolution={300,600,750,1200,1200x2400}"),
            nullptr);
  EXPECT_NE(std::strstr(kBuiltinConstraints[1],
                        "*Media={PlainPaper,InkjetPaper,GlossyPaper,SlowDryingPaper}"),
            nullptr);
}

TEST_F(ParamTable, ResetUndoesRunTimeChanges) {
  // Changes one of each kind, a selection, an availability flag, a numeric limit and the printer
  // name, before the reset.
  g_RcInfo.pParams[0].nIndex = 5;
  g_RcInfo.pParams[0].anEnable[1] = 1;
  g_RcInfo.pParams[15].nMax = 9;
  g_RcInfo.szPrinter[0] = 'x';
  g_RcInfo.szPrinter[1] = '\0';
  kvtest::ResetRcInfo();
  EXPECT_EQ(g_RcInfo.pParams[0].nIndex, 0);
  EXPECT_EQ(g_RcInfo.pParams[0].anEnable[1], 0);
  EXPECT_EQ(g_RcInfo.pParams[15].nMax, 0);
  EXPECT_STREQ(g_RcInfo.szPrinter, "");
}

}  // namespace
