/*
 * Drives CheckFile through real files written into a scratch folder. Each case writes text, checks
 * it as a function list or an rc file, and compares the diagnostics in order against an expected
 * line, severity and message fragment. The shared record is reset before each check so earlier
 * reads leave nothing behind. Later tests read a function list into a fresh record used as a model
 * for rc checks, round-trip every file the tool's writer produces, check the sample model, and
 * confirm that files which cannot be opened are refused with a reason and no diagnostics.
 */
#include "check/file_checker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "kvfiletool/fresh_record.h"
#include "kvfiletool/rc_file.h"
#include "kvfiletool/rc_info.h"
#include "testing/captured_output.h"
#include "testing/record_reset.h"
#include "testing/scratch_dir.h"
#include "testing/test_paths.h"

namespace {

using namespace std::string_literals;

// One-letter aliases keep the long case tables below to one line per expected diagnostic.
constexpr Severity E = Severity::kError;
constexpr Severity W = Severity::kWarning;
constexpr Severity N = Severity::kNote;
// Short names for the two file kinds, used by every case table.
constexpr CheckedFileKind kFunc = CheckedFileKind::kFuncList;
constexpr CheckedFileKind kRc = CheckedFileKind::kRc;

// One expected diagnostic: matched exactly on line and severity, and on message by containment, so
// a case quotes only the part it cares about.
struct Expected {
  int nLine;
  Severity severity;
  std::string text;  // a part of the message
};

struct Case {
  const char* pszName;
  CheckedFileKind kind;
  std::string content;
  bool bNotes;  // compare the notes too, not only warnings and errors
  std::vector<Expected> expected;
};

// Renders diagnostics as "line severity [key] message" lines for failure output, so a mismatch
// shows the whole actual list rather than only the first differing entry.
std::string Listing(const std::vector<Diagnostic>& diagnostics) {
  std::string text;
  for (const Diagnostic& d : diagnostics) {
    text += std::to_string(d.nLine) + " " + SeverityName(d.severity) + " [" + d.key + "] " +
            d.message + "\n";
  }
  return text;
}

class FileChecker : public ::testing::Test {
 protected:
  // Resets the shared record and makes a new scratch folder for each test, so no test sees
  // another's files or settings.
  void SetUp() override {
    kvtest::ResetRcInfo();
    dir_ = kvtest::ScratchDir();
  }

  // With `pModel`, an rc file is read as the tool reads it after that
  // function list and checked against it.
  FileCheckResult Check(CheckedFileKind kind, const std::string& content,
                        const RcInfo* pModel = nullptr) {
    // Each call overwrites the same file, so only the latest content is ever checked.
    const auto path = dir_ / "file";
    kvtest::WriteFile(path, content);
    // Captures standard error while the check runs; the readers must print nothing, since the
    // checker reports only through diagnostics.
    kvtest::CapturedOutput err;
    // Neither pStream nor pInto is set: CheckFile opens the path itself and reads into a record of
    // its own.
    FileCheckResult result = CheckFile({.kind = kind, .path = path.string(), .pModel = pModel});
    EXPECT_EQ(err.Finish(), "");  // the readers stay quiet
    return result;
  }

  void Run(const Case& c, const RcInfo* pModel = nullptr) {
    // Reset again here because Run is called once per case within one test, and SetUp runs only
    // once per test.
    kvtest::ResetRcInfo();
    const FileCheckResult result = Check(c.kind, c.content, pModel);
    // A failed ASSERT returns from Run only, so the remaining cases of the calling loop still run.
    ASSERT_TRUE(result.bRead) << c.pszName;
    std::vector<Diagnostic> actual;
    for (const Diagnostic& d : result.diagnostics) {
      // Cases with bNotes false compare only warnings and errors, so notes the readers add never
      // break them.
      if (c.bNotes || d.severity != Severity::kNote) actual.push_back(d);
    }
    // Equal only when the counts match and each pair agrees in order. For example, expecting {2,
    // W, "Midea"} passes against a line-2 warning whose message contains "Midea", and fails if an
    // extra warning comes first.
    bool bSame = actual.size() == c.expected.size();
    for (size_t i = 0; bSame && i < actual.size(); ++i) {
      bSame = actual[i].nLine == c.expected[i].nLine &&
              actual[i].severity == c.expected[i].severity &&
              actual[i].message.find(c.expected[i].text) != std::string::npos;
    }
    // Builds the expected side in the same shape as Listing, with dots marking that only a
    // fragment is matched.
    std::string expected;
    for (const Expected& e : c.expected) {
      expected +=
          std::to_string(e.nLine) + " " + SeverityName(e.severity) + " ..." + e.text + "...\n";
    }
    EXPECT_TRUE(bSame) << c.pszName << "\nexpected:\n"
                       << expected << "actual:\n"
                       << Listing(actual);
  }

  std::filesystem::path dir_;
};

TEST_F(FileChecker, FunctionListLinesAndTheirDiagnostics) {
  // Each case is one function-list file, and notes are compared where a case shows what clean
  // lines did. The misspelt header "[Selectoin Item]" is quoted as "[SelectoinItem]", so spaces
  // inside the brackets do not reach the message. A bound of -40000 is stored as 25536, which is
  // -40000 plus 65536.
  const Case cases[] = {
      {"clean file, notes say what each line did",
       kFunc,
       "# model kx100\n\n[PaperInfo]\nA4=210x297\n[SelectionItem]\n"
       "Media={Plain,Inkjet}\nBrightness={\"-20~20\"}\nKVDuplex={None}\n",
       true,
       {{1, N, "comment"},
        {2, N, "blank line"},
        {3, N, "section '[PaperInfo]': the lines below are ignored"},
        {4, N, "line of section '[PaperInfo]': ignored"},
        {5, N, "section '[SelectionItem]': the lines below are read"},
        {6, N, "Media: made available: Plain, Inkjet"},
        {7, N, "Brightness: range -20 to 20"},
        {8, N, "'KVDuplex' is always fully available"}}},
      {"misspelt header",
       kFunc,
       "[SelectionItems]\nMedia={Plain}\n",
       true,
       {{1, W, "header '[SelectionItems]' is not '[SelectionItem]': the lines below are ignored"},
        {2, N, "ignored: the section header above is misspelt"},
        {0, W, "no '[SelectionItem]' section"}}},
      {"header case and other sections",
       kFunc,
       "[selectionitem]\n[Selectoin Item]\n[Other]\n[SelectionItem]\nMedia={Plain}\n",
       false,
       {{1, W, "header '[selectionitem]' is not"}, {2, W, "header '[SelectoinItem]' is not"}}},
      {"no header at all",
       kFunc,
       "Media={Plain}\nfoo=bar\n",
       true,
       {{1, W, "key 'Media' stands before any '[SelectionItem]' header"},
        {2, N, "line before any section header: ignored"},
        {0, W, "no '[SelectionItem]' section"}}},
      {"empty file", kFunc, "", false, {{0, W, "no '[SelectionItem]' section"}}},
      {"keys",
       kFunc,
       "[SelectionItem]\nMidea={Plain}\nFrobnicate={x}\nMedia{Plain}\npapertype={A4}\n",
       false,
       {{2, W, "key 'Midea' names no parameter; did you mean 'Media'?"},
        {3, W, "key 'Frobnicate' names no parameter: the line is ignored"},
        {4, W, "no '=' in the line: ignored"},
        {5, W, "key 'papertype' names no parameter; did you mean 'PaperType'?"}}},
      {"list elements",
       kFunc,
       "[SelectionItem]\nPaperType={A4,Letter},Legal}\nMedia={plain,Foo,Inkjet}\n",
       true,
       {{1, N, "section"},
        {2, W, "element 'Letter}' is not a token of PaperType; did you mean 'Letter'?"},
        {2, N, "PaperType: made available: A4, Legal"},
        {3, W, "element 'plain' is not a token of Media; did you mean 'Plain'?"},
        {3, W, "element 'Foo' is not a token of Media"},
        {3, N, "Media: made available: Inkjet"}}},
      {"list ends",
       kFunc,
       "[SelectionItem]\nMedia={Plain,Inkjet,Glossy\nMedia={Plain,\nMedia=Plain}\n"
       "Media={Plain}junk\nMedia={}\nMedia={Plain,,Inkjet}\n",
       false,
       {{2, W, "no closing '}': the last element 'Glossy' is dropped"},
        {3, W, "no closing '}' at the end of the list"},
        {4, W, "the list does not begin with '{': no item made available"},
        {5, W, "text 'junk' after the closing '}' is ignored"}}},
      {"empty lists are notes",
       kFunc,
       "[SelectionItem]\nMedia={}\nMedia={Plain,}\n",
       true,
       {{1, N, "section"},
        {2, N, "empty list: no item made available"},
        {3, N, "empty element ignored"},
        {3, N, "Media: made available: Plain"}}},
      {"range faults",
       kFunc,
       "[SelectionItem]\nBrightness=\"1~2\"\nBrightness={1~2}\nBrightness={\"1-2\"}\n"
       "Brightness={\"-20~20}\n",
       false,
       {{2, W, "the range does not begin with '{': range unchanged"},
        {3, W, "no double quote right after '{': range unchanged"},
        {4, W, "no '~' between the bounds: range unchanged"},
        {5, W, "no closing double quote: range unchanged"}}},
      {"range bounds",
       kFunc,
       "[SelectionItem]\nContrast={\"5x~\"}\nRedKey={\"-40000~20\"}\nGreenKey={\"9~-9\"}\n"
       "BlueKey={\"0~99999999999\"}\n",
       true,
       {{1, N, "section"},
        {2, W, "bound '5x' is not a number: read as 5"},
        {2, W, "empty bound: read as 0"},
        {2, N, "bounds in reverse order"},
        {2, N, "Contrast: range 0 to 5"},
        {3, W, "bound -40000 is beyond the 16-bit range: stored as 25536"},
        {3, W, "the stored range 25536 to 20 is empty: every value of RedKey is out of range"},
        {3, N, "RedKey: range 25536 to 20"},
        {4, N, "bounds in reverse order"},
        {4, N, "GreenKey: range -9 to 9"},
        {5, W, "bound 99999999999 is beyond the 16-bit range: stored as -1"},
        {5, W, "the stored range 0 to -1 is empty"},
        {5, N, "BlueKey: range 0 to -1"}}},
      {"text after a range, and a range replaced",
       kFunc,
       "[SelectionItem]\nBrightness={\"1~2\"\nBrightness={\"1~2\"x\nBrightness={\"1~2\"}y\n",
       false,
       {{3, W, "text 'x' after the closing double quote is ignored"},
        {3, W, "replaces the range of Brightness from line 2"},
        {4, W, "text 'y' after the closing '}' is ignored"},
        {4, W, "replaces the range of Brightness from line 3"}}},
      {"lists accumulate without a warning",
       kFunc,
       "[SelectionItem]\nMedia={Plain}\nMedia={Inkjet}\n",
       false,
       {}},
      {"carriage return and zero byte",
       kFunc,
       "[SelectionItem]\r\nMedia={Plain}\r\nMedia={Plain\r}\nMedia={Inkjet}\0x}\n"
       "Media={Plain}\r\r\n"s,
       false,
       {{3, W, "carriage return inside the line"},
        {3, W, "element 'Plain\\r' is not a token of Media; did you mean 'Plain'?"},
        {4, W, "zero byte in the line"},
        {5, W, "carriage return inside the line"},
        {5, W, "text '\\r' after the closing '}' is ignored"}}},
  };
  // Run resets the record per case, so lists from one case never accumulate into the next.
  for (const Case& c : cases) Run(c);
}

TEST_F(FileChecker, PiecesOfALongLineShareItsNumber) {
  // "Media={" is 7 characters, so with a 1023-character buffer the first piece holds 1016 x's, the
  // element the first expected warning quotes. The remaining 84 x's and ",Plain}" arrive as a
  // second piece with no "=".
  const std::string longList = "Media={" + std::string(1100, 'x') + ",Plain}";
  const std::string exact = std::string("#").append(1022, 'c');  // exactly fills the buffer
  const Case cases[] = {
      {"over-long list line",
       kFunc,
       "[SelectionItem]\n" + longList + "\nFoo=1\n",
       false,
       // The first piece ends inside the list; the second has no "=".
       {{2, W, "no closing '}': the last element '" + std::string(1016, 'x') + "' is dropped"},
        {2, W, "line is longer than 1023 characters"},
        {2, W, "no '=' in the line"},
        {3, W, "key 'Foo'"}}},
      {"exactly full line",
       kFunc,
       "[SelectionItem]\n" + exact + "\nFoo=1\n",
       false,
       {{3, W, "key 'Foo'"}}},
  };
  for (const Case& c : cases) Run(c);
}

TEST_F(FileChecker, RcLinesAndTheirDiagnostics) {
  // In these rc cases the header "[ my printer ]" comes out as "myprinter", with spaces dropped,
  // and 70000 is stored as 4464, which is 70000 minus 65536. A 32-character printer name is
  // refused while 31 characters is accepted.
  const Case cases[] = {
      {"clean file, notes say what each line set",
       kRc,
       "# kept\n[ my printer ]\nMedia=Plain\nKVResolution=600\nBrightness=-5\n",
       true,
       {{1, N, "comment"},
        {2, N, "printer name 'myprinter'"},
        {3, N, "Media: 'Plain'"},
        {4, N, "'KVResolution' is written by the tool"},
        {5, N, "Brightness: -5"}}},
      {"values",
       kRc,
       "[p]\nMedia=plain\nMedia=\nPaperType=Letter}\nBrightness=5x\nContrast=\n"
       "RedKey=70000\nGreenKey=+7\n",
       false,
       {{2, W, "value 'plain' is not a token of Media; did you mean 'Plain'?"},
        {3, W, "no value after '=': the selection stays as it was"},
        {4, W, "value 'Letter}' is not a token of PaperType; did you mean 'Letter'?"},
        {5, W, "value '5x' is not a number: read as 5"},
        {6, W, "no value after '=': read as 0"},
        {7, W, "value 70000 is beyond the 16-bit range: stored as 4464"}}},
      {"keys",
       kRc,
       "[p]\nMidea=Plain\nNoEqual\nSomething=1\nKVDuplex=DuplexTumble\n",
       false,
       {{2, W, "key 'Midea' names no parameter; did you mean 'Media'?"},
        {3, W, "no '=' in the line: ignored"},
        {4, W, "key 'Something' names no parameter: the line is ignored"}}},
      {"a key set twice",
       kRc,
       "[p]\nMedia=Plain\nMedia=bogus\nMedia=Inkjet\nRedKey=1\nRedKey=2\n",
       false,
       {{3, W, "value 'bogus' is not a token of Media"},
        {4, W, "Media is set again: the value from line 2 no longer counts"},
        {6, W, "RedKey is set again: the value from line 5 no longer counts"}}},
      {"header details",
       kRc,
       "[printer]tail\nMedia=Plain\n",
       true,
       {{1, W, "text 'tail' after ']' is ignored"},
        {1, N, "printer name 'printer'"},
        {2, N, "Media: 'Plain'"}}},
      {"header without its bracket",
       kRc,
       "[printer\n",
       false,
       {{1, W, "no closing ']': the printer name 'printer' runs to the end of the line"}}},
      {"second header stops the read",
       kRc,
       "[p]\nMedia=Plain\n[p]\nMedia=bogus\n",
       false,
       {{3, E,
         "second section header '[p]': the tool refuses the file (code 5) and reads no "
         "further"}}},
      {"key line before the header",
       kRc,
       "\n#x\nMedia=Plain\n[p]\n",
       false,
       {{3, E, "line 'Media=Plain' before the section header: the tool refuses the file"}}},
      {"empty header", kRc, "[ ]\n", false, {{1, E, "header '[]' names no printer"}}},
      {"bare bracket", kRc, "[\n", false, {{1, E, "header '[' names no printer"}}},
      {"name too long",
       kRc,
       std::string("[").append(32, 'n').append("]\n"),
       false,
       {{1, E, "is longer than 31 characters: the tool refuses the file"}}},
      {"name of 31 characters", kRc, std::string("[").append(31, 'n').append("]\n"), false, {}},
      {"empty file",
       kRc,
       "",
       true,
       {{0, N, "no section header: the printer keeps the model's name"}}},
      {"carriage returns",
       kRc,
       "[p]\r\nMedia=Plain\r\nMedia=Inkjet\rx\n\r\r\n",
       false,
       {{3, W, "carriage return inside the line"},
        {3, W, "value 'Inkjet\\rx' is not a token of Media"},
        {4, W, "carriage return inside the line"},
        {4, W, "no '=' in the line: ignored"}}},
  };
  for (const Case& c : cases) Run(c);
}

// The rc file read into a record that holds the function list, as the tool
// reads them: every value in effect that the model does not allow is warned
// about, once, at the line it comes from, under its key.
TEST_F(FileChecker, RcValuesAgainstTheModel) {
  // The model offers three Media tokens and a Brightness range of -20 to 20; every other numeric
  // row has no range and so allows only 0.
  const std::string func =
      "[SelectionItem]\nMedia={Plain,Inkjet,Glossy}\nBrightness={\"-20~20\"}\n";
  // Each case pairs the function list read into the model with an rc case checked against it; some
  // cases vary the list, one leaves out its section and one is empty.
  const struct {
    std::string funcList;
    Case rc;
  } cases[] = {
      {func,
       {"a token not offered, a number out of range",
        kRc,
        "[p]\nMedia=Transparencies\nBrightness=90\n",
        false,
        {{2, W,
          "Media=Transparencies is not offered by this model (it offers Plain, Inkjet, "
          "Glossy): the tool keeps it on every rewrite"},
         {3, W, "Brightness=90 is outside this model's range -20 to 20: the tool keeps it"}}}},
      {func,
       {"allowed values and the range's ends",
        kRc,
        "[p]\nMedia=Glossy\nBrightness=-20\nBrightness=20\nBrightness=-21\nBrightness=20\n",
        false,
        {{4, W, "Brightness is set again"},
         {5, W, "Brightness is set again"},
         {6, W, "Brightness is set again"}}}},
      {func + "KVDuplex={None}\n",
       {"the duplex rows are always available",
        kRc,
        "[p]\nKVDuplex=DuplexTumble\nKVDuplexMode=Duplex2\n",
        false,
        {}}},
      {func,
       {"a numeric row without a range allows only 0",
        kRc,
        "[p]\nContrast=0\nRedKey=3\nGreenKey=\nBlueKey=-1\n",
        false,
        {{3, W,
          "RedKey=3 is outside this model's range 0 to 0 (a function list without a "
          "range for RedKey allows only 0)"},
         {4, W, "no value after '=': read as 0"},
         {5, W, "BlueKey=-1 is outside this model's range 0 to 0"}}}},
      {func,
       {"only the line that counts is warned about",
        kRc,
        "[p]\nMedia=Transparencies\nMedia=Plain\nBrightness=1\nBrightness=30\n",
        false,
        {{3, W, "Media is set again: the value from line 2 no longer counts"},
         {5, W, "Brightness is set again: the value from line 4 no longer counts"},
         {5, W, "Brightness=30 is outside"}}}},
      // A line whose token the row lacks changes nothing: the value in
      // effect stays that of the earlier line, or the table's when none.
      {"[SelectionItem]\nMedia={Inkjet}\n",
       {"a token the row lacks is warned about once",
        kRc,
        "[p]\nMedia=Transparencies\nMedia=Transparency\nPaperType=bogus\n",
        false,
        {{2, W, "Media=Transparencies is not offered by this model (it offers Inkjet)"},
         {3, W, "value 'Transparency' is not a token of Media; did you mean 'Transparencies'?"},
         {4, W, "value 'bogus' is not a token of PaperType"}}}},
      {func,
       {"values cut to 16 bits are judged as stored",
        kRc,
        "[p]\nBrightness=65546\nContrast=70000\n",
        false,
        {{2, W, "value 65546 is beyond the 16-bit range: stored as 10"},
         {3, W, "value 70000 is beyond the 16-bit range: stored as 4464"},
         {3, W, "Contrast=4464 is outside this model's range 0 to 0"}}}},
      {"Media={Plain}\n",
       {"a function list without its section offers nothing",
        kRc,
        "[p]\nMedia=Plain\nKVDuplex=None\n",
        false,
        {{2, W, "Media=Plain is not offered by this model (it offers no item of Media)"}}}},
      {"",
       {"keys the file does not set are not warned about", kRc, "[p]\nKVDuplex=None\n", false, {}}},
      {func,
       {"the warning stands before the line's note, in line order",
        kRc,
        "[p]\nBrightness=50\nMedia=Transparencies\n",
        true,
        {{1, N, "printer name 'p'"},
         {2, W, "Brightness=50 is outside"},
         {2, N, "Brightness: 50"},
         {3, W, "Media=Transparencies is not offered"},
         {3, N, "Media: 'Transparencies'"}}}},
      {func,
       {"a file the tool refuses is not cross-checked",
        kRc,
        "[p]\nMedia=Transparencies\n[q]\n",
        false,
        {{3, E, "second section header"}}}},
  };
  // For each case: read the function list into a fresh model and run the rc case against it. Then
  // check twice more, once to see each model warning filed under its key, and once without a model
  // to see that none of them appear.
  for (const auto& c : cases) {
    kvtest::WriteFile(dir_ / "func", c.funcList);
    // A new record per case, so one case's function list never shapes another case's model.
    FreshRecord model;
    // pInto makes the function list land in the model rather than in a record CheckFile would
    // discard.
    ASSERT_TRUE(
        CheckFile({.kind = kFunc, .path = (dir_ / "func").string(), .pInto = model.Get()}).bRead);
    Run(c.rc, model.Get());
    for (const Diagnostic& d : Check(kRc, c.rc.content, model.Get()).diagnostics) {
      // Filed under the key whose value it is.
      if (d.message.find("this model") != std::string::npos) {
        // For example "Brightness=90 is outside ..." must carry the key "Brightness".
        EXPECT_TRUE(d.message.starts_with(d.key + "=")) << d.key << ": " << d.message;
      }
    }
    // Without the model the same file gets none of these warnings.
    for (const Diagnostic& d : Check(kRc, c.rc.content).diagnostics) {
      // Model warnings are recognised by the phrase "this model"; none may appear when pModel is
      // null.
      EXPECT_EQ(d.message.find("this model"), std::string::npos) << c.rc.pszName;
    }
  }
}

// Whatever the tool writes, the checker must pass: every item of every list
// row and the numeric extremes, in files written by the tool's own writer.
TEST_F(FileChecker, EveryFileTheToolWritesChecksClean) {
  // Pass nItem sets each list row to item nItem modulo its count, so short rows wrap: with a row
  // of 3 items, pass 4 selects item 1. The loop stops at the first pass where every row has
  // already shown all its items.
  for (int nItem = 0; nItem < kMaxItems; ++nItem) {
    kvtest::ResetRcInfo();
    // A distinct printer name per pass.
    std::snprintf(g_RcInfo.szPrinter, sizeof g_RcInfo.szPrinter, "printer%d", nItem);
    bool bAnyLeft = false;
    for (int nRow = 0; nRow <= kLastListRow; ++nRow) {
      Param& param = g_RcInfo.pParams[nRow];
      if (nItem < param.nCount) bAnyLeft = true;
      param.nIndex = static_cast<int16_t>(nItem % param.nCount);
    }
    // bAnyLeft false means no row has an item at this index, so later passes would only repeat
    // earlier ones.
    if (!bAnyLeft) break;
    // Numeric rows alternate between the two int16_t extremes: -32768 on even passes and 32767 on
    // odd ones.
    for (int nRow = kFirstNumericRow; nRow < kParamCount; ++nRow) {
      g_RcInfo.pParams[nRow].nValue = static_cast<int16_t>(nItem % 2 == 0 ? -32768 : 32767);
    }
    const auto path = dir_ / "kvprinterrc";
    // Written by the tool's own writer, so the check sees exactly the text the tool produces.
    ASSERT_EQ(WriteRcFile(path.c_str(), &g_RcInfo), 0);

    // No model here: the file is judged alone, and every diagnostic must be a note.
    const FileCheckResult result = CheckFile({.kind = kRc, .path = path.string()});
    ASSERT_TRUE(result.bRead);
    size_t nNotes = 0;
    for (const Diagnostic& d : result.diagnostics) {
      EXPECT_EQ(d.severity, Severity::kNote) << nItem << ": " << d.message;
      ++nNotes;
    }
    // 22 notes, one per line of the written file; a warning or a changed line count shows up here.
    EXPECT_EQ(nNotes, 22u) << Listing(result.diagnostics);  // one per line
  }
}

// The sample model is what a maintainer copies: it must be a clean example,
// each file alone and the rc file against the function list.
TEST_F(FileChecker, TheSampleModelChecksClean) {
  // The sample model is checked as a pair first, then each file alone.
  const std::string dir = kvtest::SampleModelDir().string() + "/";
  FreshRecord model;
  // The function list is read into model, which then serves as pModel for the rc file.
  ASSERT_TRUE(CheckFile({.kind = kFunc, .path = dir + "kvkx100func", .pInto = model.Get()}).bRead);
  const FileCheckResult both =
      CheckFile({.kind = kRc, .path = dir + "kvkx100rc", .pModel = model.Get()});
  ASSERT_TRUE(both.bRead);
  for (const Diagnostic& d : both.diagnostics) {
    EXPECT_EQ(d.severity, Severity::kNote) << "kvkx100rc:" << d.nLine << ": " << d.message;
  }
  // Alone, after a reset, each file must still produce only notes, more than 20 of them.
  for (const auto& [kind, name] : {std::pair{kFunc, "kvkx100func"}, std::pair{kRc, "kvkx100rc"}}) {
    kvtest::ResetRcInfo();
    const FileCheckResult result = CheckFile({.kind = kind, .path = dir + name});
    ASSERT_TRUE(result.bRead) << name;
    size_t nNotes = 0;
    for (const Diagnostic& d : result.diagnostics) {
      EXPECT_EQ(d.severity, Severity::kNote) << name << ":" << d.nLine << ": " << d.message;
      ++nNotes;
    }
    EXPECT_GT(nNotes, 20u) << name;
  }
}

TEST_F(FileChecker, UnreadableFilesSayWhy) {
  kvtest::WriteFile(dir_ / "file", "[p]\n");
  // Opening a FIFO for reading blocks until a writer appears, so the expected answer is a refusal,
  // "not a regular file".
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  // Read by the tool's own open: no device is opened, nothing of the
  // kernel's read, nothing larger than a settings file may be.
  std::filesystem::create_symlink("/dev/zero", dir_ / "device");
  // A symlink into /proc: the expected refusal is still "not a regular file", the same as for the
  // device.
  std::filesystem::create_symlink("/proc/self/status", dir_ / "kernel");
  kvtest::WriteFile(dir_ / "huge", "[p]\n");
  // truncate extends the four-byte file to 4 << 30 bytes, 4 GiB, far above the 16 MiB limit the
  // expected message names.
  ASSERT_EQ(::truncate((dir_ / "huge").c_str(), off_t{4} << 30), 0);
  // "file/sub" treats a regular file as a folder, giving ENOTDIR's text; "." is the scratch folder
  // itself.
  static const struct {
    const char* pszPath;
    const char* pszWhy;
  } cases[] = {
      {"missing", "No such file or directory"},
      {"file/sub", "Not a directory"},
      {".", "is a folder"},
      {"fifo", "not a regular file"},
      {"device", "not a regular file"},
      {"kernel", "not a regular file"},
      {"huge", "larger than 16 MiB: not a settings file"},
  };
  for (const auto& c : cases) {
    // CheckFile opens the path before the kind matters, so both kinds must fail the same way.
    for (CheckedFileKind kind : {kFunc, kRc}) {
      kvtest::CapturedOutput err;
      const FileCheckResult result = CheckFile({.kind = kind, .path = (dir_ / c.pszPath).string()});
      EXPECT_EQ(err.Finish(), "");
      EXPECT_FALSE(result.bRead) << c.pszPath;
      EXPECT_EQ(result.failure, c.pszWhy) << c.pszPath;
      // A failed open yields only the reason: no diagnostics, not even a file-level note.
      EXPECT_TRUE(result.diagnostics.empty()) << c.pszPath;
    }
  }
}

}  // namespace
