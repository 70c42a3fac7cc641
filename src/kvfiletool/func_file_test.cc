/*
 * Tests how the function list file is loaded into the shared record g_RcInfo. The fixture resets
 * that record and gives each test a scratch directory. Load writes a file, calls LoadFuncFile with
 * stderr captured and expects it to stay quiet. Enabled reads back which tokens of a row are
 * flagged. The case tables pin down which lines count, how list and range values are parsed when
 * malformed, and how unreadable paths fail.
 */
#include "kvfiletool/func_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "testing/captured_output.h"
#include "testing/record_reset.h"
#include "testing/scratch_dir.h"

namespace {

class FuncFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // g_RcInfo is global, so without this reset the flags and ranges set by one test would show up
    // in the next.
    kvtest::ResetRcInfo();
    dir_ = kvtest::ScratchDir();
  }

  // Writes `content` as the function list and loads it; stderr must stay quiet.
  void Load(const std::string& content) {
    const auto path = dir_ / "kvfunc";
    kvtest::WriteFile(path, content);
    kvtest::CapturedOutput err;
    // A load that succeeds returns 0; the unreadable paths below return 1.
    EXPECT_EQ(LoadFuncFile(path.c_str(), &g_RcInfo), 0);
    EXPECT_EQ(err.Finish(), "");
  }

  // The tokens of row `nRow` that are available, in position order.
  static std::string Enabled(int nRow) {
    const Param& param = g_RcInfo.pParams[nRow];
    std::string tokens;
    for (int i = 0; i < param.nCount; ++i) {
      // A zero flag means the token is not available, so the result joins only flagged tokens in
      // position order, for example "Plain,Inkjet".
      if (param.anEnable[i] == 0) continue;
      if (!tokens.empty()) tokens += ',';
      tokens += param.ppszValue[i];
    }
    return tokens;
  }

  std::filesystem::path dir_;
};

TEST_F(FuncFile, OnlySelectionSectionsMakeItemsAvailable) {
  static const struct {
    const char* pszName;
    const char* pszFile;
    int nRow;
    const char* pszEnabled;
  } cases[] = {
      {"no header", "Media={Plain,Inkjet}\n", 0, ""},
      {"section", "[SelectionItem]\nMedia={Plain,Inkjet}\n", 0, "Plain,Inkjet"},
      {"blanks squeezed", "\t[ Selection Item ]\n Media = { Plain , Inkjet } \n", 0,
       "Plain,Inkjet"},
      {"crlf file", "[SelectionItem]\r\nMedia={Plain,Inkjet}\r\n\r\n", 0, "Plain,Inkjet"},
      {"header must be exact", "[SelectionItem]x\nMedia={Plain}\n[selectionitem]\nMedia={Inkjet}\n",
       0, ""},
      {"another header ends it", "[SelectionItem]\n[Other]\nMedia={Plain}\n", 0, ""},
      {"several sections",
       "[SelectionItem]\nMedia={Plain}\n[Other]\nMedia={Inkjet}\n"
       "[SelectionItem]\nMedia={Glossy}\n",
       0, "Plain,Glossy"},
      {"comments and lines before",
       "Media={Glossy}\n[SelectionItem]\n#Media={Inkjet}\n\n"
       "Media={Plain}\n",
       0, "Plain"},
      {"lines accumulate", "[SelectionItem]\nMedia={Plain}\nMedia={Inkjet}\nMedia={}\n", 0,
       "Plain,Inkjet"},
      {"unknown tokens passed over",
       "[SelectionItem]\nMedia={Foo,Plain,plain,Plain Paper,Inkjet}\n", 0, "Plain,Inkjet"},
      {"missing brace drops the last", "[SelectionItem]\nMedia={Plain,Inkjet,Glossy\n", 0,
       "Plain,Inkjet"},
      {"missing opening brace", "[SelectionItem]\nMedia=Plain,Inkjet}\n", 0, ""},
      {"text after brace", "[SelectionItem]\nMedia={Plain}Inkjet\n", 0, "Plain"},
      {"brace before a later comma", "[SelectionItem]\nPaperType={A4,Letter},Legal}\n", 3,
       "A4,Legal"},
      {"no equal sign", "[SelectionItem]\nMedia{Plain}\n", 0, ""},
      {"duplex rows keep all", "[SelectionItem]\nKVDuplex={None}\n", 13,
       "None,DuplexNoTumble,DuplexTumble"},
      {"numeric row takes no list", "[SelectionItem]\nBrightness={Plain}\n", 15, ""},
  };
  for (const auto& c : cases) {
    // Loads accumulate into the record, so each case resets it; otherwise tokens enabled by an
    // earlier case would appear in this one.
    kvtest::ResetRcInfo();
    Load(c.pszFile);
    // Row 0 is the row keyed Media, row 3 is PaperType, 13 a duplex row and 15 the numeric
    // Brightness row.
    EXPECT_EQ(Enabled(c.nRow), c.pszEnabled) << c.pszName;
  }
}

TEST_F(FuncFile, EntrySelectListResult) {
  static const struct {
    const char* pszValue;
    int nResult;
    const char* pszEnabled;
  } cases[] = {
      {"{Plain}", 0, "Plain"},
      {"{Foo,Plain}", 0, "Plain"},
      {"{Plain,Inkjet", -1, "Plain"},  // items before the last "," stay
      {"{}", -1, ""},
      {"{Foo}", -1, ""},
      {"Plain}", -1, ""},
      {"", -1, ""},
  };
  for (const auto& c : cases) {
    kvtest::ResetRcInfo();
    // The result is 0 when at least one token matched and -1 otherwise, yet tokens matched before
    // a failure stay enabled, as "{Plain,Inkjet" shows with Plain kept.
    EXPECT_EQ(EntrySelectList(0, c.pszValue, &g_RcInfo), c.nResult) << c.pszValue;
    EXPECT_EQ(Enabled(0), c.pszEnabled) << c.pszValue;
  }
  // An item that is already available still counts as a match.
  EXPECT_EQ(EntrySelectList(0, "{Plain}", &g_RcInfo), 0);
  // A repeated call gives the same result, so an already flagged token still counts as found.
  EXPECT_EQ(EntrySelectList(0, "{Plain}", &g_RcInfo), 0);
}

TEST_F(FuncFile, RangesAreOrderedAndNarrowed) {
  static const struct {
    const char* pszLine;  // a Brightness line of the selection section
    int nMin;             // the row starts at -7..7
    int nMax;
  } cases[] = {
      {"Brightness={\"-20~20\"}", -20, 20},
      {"Brightness={\"20~-20\"}", -20, 20},
      {"Brightness = { \" - 5 ~ +5 \" }", -5, 5},
      {"Brightness={\"5~9\"junk", 5, 9},
      {"Brightness={\"~\"}", 0, 0},
      {"Brightness={\"1x~2y\"}", 1, 2},
      // Compared at 32 bits, stored as the low 16 bits.
      {"Brightness={\"40000~-70000\"}", -4464, -25536},
      {"Brightness={\"0~99999999999\"}", 0, -1},
      // Malformed: the row keeps its range.
      {"Brightness={5~9}", -7, 7},
      {"Brightness={\"5-9\"}", -7, 7},
      {"Brightness={\"5~9}", -7, 7},
      {"Brightness=\"5~9\"", -7, 7},
      {"Brightness={\"5~9\"}\nBrightness={\"-1~1\"}", -1, 1},  // the later line wins
  };
  for (const auto& c : cases) {
    kvtest::ResetRcInfo();
    // The row starts at -7..7 so that malformed lines can be seen leaving it unchanged.
    g_RcInfo.pParams[15].nMin = -7;
    g_RcInfo.pParams[15].nMax = 7;
    Load(std::string("[SelectionItem]\n") + c.pszLine + "\n");
    // For "40000~-70000" the bounds are ordered at 32 bits as -70000..40000 and then stored in 16
    // bits: -70000 + 131072 = 61072, which as int16 is -4464, and 40000 - 65536 = -25536.
    EXPECT_EQ(g_RcInfo.pParams[15].nMin, c.nMin) << c.pszLine;
    EXPECT_EQ(g_RcInfo.pParams[15].nMax, c.nMax) << c.pszLine;
    // A range line changes only the bounds, never the current value.
    EXPECT_EQ(g_RcInfo.pParams[15].nValue, 0) << c.pszLine;
  }
}

TEST_F(FuncFile, EachNumericRowTakesItsOwnRange) {
  Load("[SelectionItem]\nContrast={\"-3~3\"}\nBlueKey={\"10~-10\"}\nKVDuplexMode={\"1~2\"}\n");
  EXPECT_EQ(g_RcInfo.pParams[16].nMin, -3);
  EXPECT_EQ(g_RcInfo.pParams[16].nMax, 3);
  EXPECT_EQ(g_RcInfo.pParams[19].nMin, -10);
  EXPECT_EQ(g_RcInfo.pParams[19].nMax, 10);
  // Rows not named in the file keep the 0..0 left by the reset, and so does row 14, although a
  // KVDuplexMode range line was given.
  for (int nRow : {14, 15, 17, 18}) {
    EXPECT_EQ(g_RcInfo.pParams[nRow].nMin, 0) << nRow;
    EXPECT_EQ(g_RcInfo.pParams[nRow].nMax, 0) << nRow;
  }
}

TEST_F(FuncFile, UnreadablePathsFailWithCode1) {
  kvtest::WriteFile(dir_ / "file", "[SelectionItem]\nMedia={Plain}\n");
  // A FIFO is opened for reading here to show that it fails instead of blocking.
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  // A directory or FIFO would read as empty (or block) instead of failing.
  for (const auto& path : {dir_ / "missing", dir_ / "file" / "sub", dir_, dir_ / "fifo"}) {
    kvtest::CapturedOutput err;
    EXPECT_EQ(LoadFuncFile(path.c_str(), &g_RcInfo), 1) << path;
    // The message names the path exactly as it was passed.
    EXPECT_EQ(err.Finish(), "Error: " + path.string() + " :cannot open file !!\n");
  }
  // None of the failed loads enables any token.
  EXPECT_EQ(Enabled(0), "");
}

TEST(EnableItem, SetsTheFirstEqualToken) {
  kvtest::ResetRcInfo();
  Param* pParam = &g_RcInfo.pParams[3];
  // The match is exact and sets only the first equal token, here at index 6 of row 3.
  EXPECT_EQ(EnableItem("KvA4_B", pParam), 1);
  EXPECT_EQ(pParam->anEnable[6], 1);
  EXPECT_EQ(EnableItem("KvA4", pParam), 0);  // exact, not by prefix
  EXPECT_EQ(EnableItem("", pParam), 0);
  EXPECT_EQ(EnableItem("0", &g_RcInfo.pParams[15]), 0);  // a numeric row has no tokens
  int nEnabled = 0;
  // Summing every flag shows that the whole sequence enabled exactly one token.
  for (int16_t nFlag : pParam->anEnable) nEnabled += nFlag;
  EXPECT_EQ(nEnabled, 1);
}

}  // namespace
