/*
 * Checks that the readers' observer hooks hear each line's decision in order and change nothing
 * the readers store. EventLog turns every callback into one text line, so a whole read becomes one
 * string to compare, and RecordState turns the process record into another. Each fixture test
 * starts from ResetRcInfoForTest, since both readers write into g_RcInfo. Each installs its
 * observer through ScopedReadObserver, so the tool's null observer is back once the scope ends.
 * The first test drives ReadLinePiece directly, with no observer.
 */
#include "kvfiletool/read_observer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "kvfiletool/fresh_record.h"
#include "kvfiletool/func_file.h"
#include "kvfiletool/line_scanner.h"
#include "kvfiletool/rc_file.h"
#include "testing/scratch_dir.h"

namespace {

// Writes every event as one short line, so a test can compare the sequence.
class EventLog : public ReadObserver {
 public:
  std::string log;

  void OnPiece(std::string_view raw, bool bLineEnd) override {
    // Only the piece's length is logged: "piece 13 end" for a whole line of 13 characters, "cont"
    // for every piece of an over-long line but its last.
    Add("piece " + std::to_string(raw.size()) + (bLineEnd ? " end" : " cont"));
  }
  void OnReadFailure(int nCode) override { Add("failure " + std::to_string(nCode)); }
  void OnFuncSection(const char* pszHeader, bool bSelection) override {
    Add(std::string("section ") + pszHeader + (bSelection ? " open" : " other"));
  }
  void OnFuncKeyOutsideSection() override { Add("outside"); }
  void OnFuncKey(int nRow, int nKind, const char* pszValue) override {
    Add("key " + std::to_string(nRow) + " kind " + std::to_string(nKind) + " " + pszValue);
  }
  void OnListElement(int, std::string_view element, bool bMatched) override {
    Add("element " + std::string(element) + (bMatched ? " yes" : " no"));
  }
  void OnListEnd(int, ListEnd end, std::string_view rest) override {
    // Indexed by the enum's value, so the order must follow ListEnd: kNoOpeningBrace, kClosed,
    // kUnclosed.
    static const char* const kNames[] = {"nobrace", "closed", "unclosed"};
    Add(std::string("end ") + kNames[static_cast<int>(end)] + " [" + std::string(rest) + "]");
  }
  void OnRange(const RangeEvent& e) override {
    // A faulted range logs only its number (3 for kNoTilde), since the texts and bounds are set
    // only for kNone.
    if (e.fault != RangeFault::kNone) {
      Add("range fault " + std::to_string(static_cast<int>(e.fault)));
      return;
    }
    Add("range " + std::string(e.first) + "~" + std::string(e.second) + " -> " +
        std::to_string(e.nMin) + ".." + std::to_string(e.nMax) + " [" + std::string(e.rest) +
        "]");
  }
  void OnRcHeader(const RcHeaderEvent& e) override {
    // A second header carries no name, which shows in the log as two spaces followed by "open".
    Add("header " + std::to_string(static_cast<int>(e.fault)) + " " + std::string(e.name) +
        (e.bClosed ? " closed [" + std::string(e.rest) + "]" : " open"));
  }
  void OnRcKeyBeforeHeader() override { Add("before header"); }
  void OnRcKey(int nRow, const char* pszValue) override {
    // With row -2 the line had no "=", and the value is not printed.
    Add("rckey " + std::to_string(nRow) + " " + (nRow == -2 ? "" : pszValue));
  }
  void OnRcSelect(int nRow, int nResult) override {
    Add("select " + std::to_string(nRow) + " " + std::to_string(nResult));
  }
  void OnRcNumber(int nRow, int16_t nStored) override {
    Add("number " + std::to_string(nRow) + " " + std::to_string(nStored));
  }

 private:
  void Add(const std::string& line) { log += line + "\n"; }
};

// Everything that reading a file can change in the record.
std::string RecordState() {
  // Covers the printer name and, for each row, every enable flag with the range, value and
  // selection; the model name and the constraint list are left out.
  std::string state = std::string(g_RcInfo.szPrinter) + "\n";
  for (int nRow = 0; nRow < kParamCount; ++nRow) {
    const Param& param = g_RcInfo.pParams[nRow];
    for (int i = 0; i < kMaxItems; ++i) state += param.anEnable[i] != 0 ? '1' : '0';
    for (int nField : {param.nMin, param.nMax, param.nValue, param.nIndex}) {
      state += ' ';
      state += std::to_string(nField);
    }
    state += '\n';
  }
  return state;
}

TEST(ReadLinePiece, TellsWhetherThePieceEndsItsLine) {
  const std::string longLine(1500, 'x');
  // 1023 characters is the longest piece the cases expect, so this line fills a piece exactly and
  // its newline comes back as an empty final piece.
  const std::string exactLine(1023, 'y');
  // Each case lists its pieces as length plus e (ends its line) or c (continues). A carriage
  // return just before the newline or at the end of the file is not counted; one inside a line is,
  // and so is a zero byte.
  static const struct {
    const char* pszName;
    std::string content;
    const char* pszPieces;  // length and end flag of each piece
  } cases[] = {
      {"plain lines", "ab\n\ncd", "2e 0e 2e "},
      {"crlf", "ab\r\ncd\r", "2e 2e "},
      {"over-long", longLine + "\nz\n", "1023c 477e 1e "},
      {"exactly full", exactLine + "\n", "1023c 0e "},
      {"full with cr before newline", std::string(1022, 'y') + "\r\n", "1022e "},
      {"full with inner cr", std::string(1022, 'y') + "\rq\n", "1023c 1e "},
      {"zero byte counted", std::string("a\0b\n", 4), "3e "},
  };
  const auto dir = kvtest::ScratchDir();
  for (const auto& c : cases) {
    kvtest::WriteFile(dir / "f", c.content);
    FILE* pFile = std::fopen((dir / "f").c_str(), "rb");
    ASSERT_NE(pFile, nullptr);
    char szLine[kLineSize];
    LinePiece piece;
    std::string pieces;
    // Loops until the reader gives null at the end of the file; szLine is reused for every piece.
    while (ReadLinePiece(szLine, sizeof szLine, pFile, &piece) != nullptr) {
      pieces += std::to_string(piece.nLength) + (piece.bLineEnd ? "e " : "c ");
    }
    std::fclose(pFile);
    EXPECT_EQ(pieces, c.pszPieces) << c.pszName;
  }
}

class ReadObserverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Reset first: the readers store into g_RcInfo, and each test expects the table's initial
    // state.
    ResetRcInfoForTest();
    dir_ = kvtest::ScratchDir();
  }
  std::filesystem::path dir_;
};

TEST_F(ReadObserverTest, FunctionListEventsFollowTheReader) {
  // In PaperType only the element after the last comma is cut at "}", so "Letter}" matches no
  // token and "x" is left over. The unclosed Media list drops "Inkjet". 20~-40000 is ordered in 32
  // bits and stored in 16, so -40000 becomes 25536 and the range reads 25536..20. "1-2" has no
  // tilde (fault 3). KVDuplex is row 13, always available, and gets no elements.
  kvtest::WriteFile(dir_ / "func",
                    "Media={Plain}\n"
                    "[SelectionItem]\n"
                    "# comment\n"
                    "PaperType={A4,Letter},Legal}x\n"
                    "Media={Plain,Inkjet\n"
                    "Media=Plain}\n"
                    "Brightness={\"20~-40000\"}\n"
                    "Contrast={\"1-2\"}\n"
                    "KVDuplex={None}\n"
                    "Midea={Plain}\n"
                    "[Other]\n");
  EventLog events;
  {
    ScopedReadObserver scope(&events);
    EXPECT_EQ(LoadFuncFile((dir_ / "func").c_str(), &g_RcInfo), 0);
  }
  // The scope has put back the previous observer, which here is none.
  EXPECT_EQ(ActiveReadObserver(), nullptr);
  EXPECT_EQ(events.log,
            "piece 13 end\noutside\n"
            "piece 15 end\nsection [SelectionItem] open\n"
            "piece 9 end\n"
            "piece 29 end\nkey 3 kind 0 {A4,Letter},Legal}x\n"
            "element A4 yes\nelement Letter} no\nelement Legal yes\nend closed [x]\n"
            "piece 19 end\nkey 0 kind 0 {Plain,Inkjet\nelement Plain yes\nend unclosed [Inkjet]\n"
            "piece 12 end\nkey 0 kind 0 Plain}\nend nobrace [Plain}]\n"
            "piece 24 end\nkey 15 kind 1 {\"20~-40000\"}\nrange 20~-40000 -> 25536..20 [}]\n"
            "piece 16 end\nkey 16 kind 1 {\"1-2\"}\nrange fault 3\n"
            "piece 15 end\nkey 13 kind 3 {None}\n"
            "piece 13 end\nkey -1 kind 3 {Plain}\n"
            "piece 7 end\nsection [Other] other\n");
}

TEST_F(ReadObserverTest, RcEventsFollowTheReaderUpToTheFormError) {
  // The second header is a form error: reading stops there, so the last Media line gives no piece.
  kvtest::WriteFile(dir_ / "rc",
                    "[printer]tail\n"
                    "Media=Plain\n"
                    "Media=plain\n"
                    "Brightness=70000\n"
                    "KVResolution=600\n"
                    "NoEqual\n"
                    "[second]\n"
                    "Media=Inkjet\n");
  EventLog events;
  ScopedReadObserver scope(&events);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ReadRcFile((dir_ / "rc").c_str(), &g_RcInfo), 5);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");  // the observer words it
  // 70000 keeps the low 16 bits the row stores: 70000 - 65536 = 4464. Token matching is
  // case-sensitive, so "plain" selects nothing (-1), and KVResolution names no row.
  EXPECT_EQ(events.log,
            "piece 13 end\nheader 0 printer closed [tail]\n"
            "piece 11 end\nrckey 0 Plain\nselect 0 0\n"
            "piece 11 end\nrckey 0 plain\nselect 0 -1\n"
            "piece 16 end\nrckey 15 70000\nnumber 15 4464\n"
            "piece 16 end\nrckey -1 600\n"
            "piece 7 end\nrckey -2 \n"
            "piece 8 end\nheader 1  open\n"
            "failure 5\n");

  // Each case's first line is refused: a key before any header, an empty or unclosed name (fault
  // 2), or a name of 32 characters, one over the limit (fault 3). Each read stops with failure 5.
  static const struct {
    const char* pszFile;
    const char* pszLog;
  } faults[] = {
      {"Media=Plain\n", "piece 11 end\nbefore header\nfailure 5\n"},
      {"[]\n", "piece 2 end\nheader 2  closed []\nfailure 5\n"},
      {"[\n", "piece 1 end\nheader 2  open\nfailure 5\n"},
      {"[aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n",
       "piece 33 end\nheader 3 aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa open\nfailure 5\n"},
  };
  for (const auto& f : faults) {
    events.log.clear();
    kvtest::WriteFile(dir_ / "rc", f.pszFile);
    EXPECT_EQ(ReadRcFile((dir_ / "rc").c_str(), &g_RcInfo), 5) << f.pszFile;
    EXPECT_EQ(events.log, f.pszLog) << f.pszFile;
  }
  events.log.clear();
  // A file that cannot be opened gives failure 1 and no piece at all.
  EXPECT_EQ(ReadRcFile((dir_ / "missing").c_str(), &g_RcInfo), 1);
  EXPECT_EQ(events.log, "failure 1\n");
}

// The tool runs without an observer; installing one must change nothing the
// readers store, only who words their failures.
TEST_F(ReadObserverTest, ReadersStoreTheSameWithAndWithoutObserver) {
  // The header squeezes to "[SelectionItem]", so the lines below it are read; the 1500-character
  // line after [Other] arrives in pieces and is ignored.
  const std::string func =
      "[ Selection Item ]\nMedia={Plain,Glossy,bad\nPaperType={A4,Letter},Legal}\n"
      "Brightness={\"40000~-70000\"}\nContrast={\"-3~3\"}\nRedKey={1~2}\n"
      "[Other]\nMedia={Inkjet}\n" +
      std::string(1500, 'M') + "\n";
  // The "[again]" header ends the rc read with code 5, so RedKey=5 is never reached.
  const std::string rc =
      "#c\n[ my printer ]junk\nMedia=Glossy\nPaperType=bad\nBrightness=12x\nContrast=\n"
      "KVResolution=150\nBlueKey=99999999999\n[again]\nRedKey=5\n";
  kvtest::WriteFile(dir_ / "func", func);
  kvtest::WriteFile(dir_ / "rc", rc);

  // Each run resets the record and captures stderr, so both runs start alike and differ only in
  // the installed observer.
  auto run = [&](ReadObserver* pObserver, std::string* pStderr) {
    ResetRcInfoForTest();
    ScopedReadObserver scope(pObserver);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(LoadFuncFile((dir_ / "func").c_str(), &g_RcInfo), 0);
    EXPECT_EQ(ReadRcFile((dir_ / "rc").c_str(), &g_RcInfo), 5);
    *pStderr = ::testing::internal::GetCapturedStderr();
    return RecordState();
  };
  std::string quietErr;
  std::string observedErr;
  EventLog events;
  const std::string plain = run(nullptr, &quietErr);
  const std::string observed = run(&events, &observedErr);
  // Brightness's stored minimum here is -4464: -70000 is the smaller bound, and its low 16 bits
  // read as int16 give -70000 + 131072 - 65536 = -4464.
  EXPECT_EQ(plain, observed);
  // Without an observer the failure is worded through ReportError; with one, nothing is printed.
  EXPECT_EQ(quietErr, "Error: invalid printer name at rc-file !!\n");
  EXPECT_EQ(observedErr, "");
  EXPECT_NE(events.log.find("failure 5"), std::string::npos);
  // The record did change: the comparison is not between two fresh records.
  EXPECT_EQ(g_RcInfo.pParams[15].nMin, -4464);
  // The printer name is the squeezed "[ my printer ]".
  EXPECT_STREQ(g_RcInfo.szPrinter, "myprinter");
}

}  // namespace
