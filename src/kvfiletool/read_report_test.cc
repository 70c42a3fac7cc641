/*
 * Checks the line reports that both settings-file readers hand to a reporter: their order and
 * fields, the defaults of fields outside each line's action, and that a reporter changes nothing
 * stored. The readers run on memory streams over a FreshRecord, a record of its own, so g_RcInfo
 * keeps its initial state except where a test goes through the file wrappers and resets it.
 * ReportLog turns each report into one text line and RecordState turns a record into text, so a
 * read and its results compare as strings. The tests that capture output check that the readers
 * themselves print nothing.
 */
#include "kvfiletool/read_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "kvfiletool/constraint_list.h"
#include "kvfiletool/fresh_record.h"
#include "kvfiletool/func_file.h"
#include "kvfiletool/rc_file.h"
#include "os/handles.h"
#include "testing/captured_output.h"
#include "testing/memory_stream.h"
#include "testing/record_reset.h"
#include "testing/scratch_dir.h"

namespace {

// A read-only stream over `content`, which must outlive it.
UniqueFile MemoryStream(const std::string& content) {
  // A failed open is recorded as a test failure; the stream is returned either way.
  UniqueFile pFile = kvtest::OpenMemoryStream(content);
  EXPECT_NE(pFile, nullptr);
  return pFile;
}

const char* Name(FuncLineAction action) {
  // The names follow FuncLineAction's declaration order, since the action's value indexes them.
  static const char* const kNames[] = {"skipped", "selection", "header", "outside", "noequal",
                                       "unknown", "fixed",     "list",   "range"};
  return kNames[static_cast<int>(action)];
}

const char* Name(RcLineAction action) {
  // Likewise in RcLineAction's declaration order.
  static const char* const kNames[] = {"skipped",  "named",     "second",  "noname",
                                       "toolong",  "before",    "noequal", "unknown",
                                       "selected", "notatoken", "number"};
  return kNames[static_cast<int>(action)];
}

// Writes every report as one short line, so a test can compare the sequence.
class ReportLog : public FuncListReporter, public RcFileReporter {
 public:
  std::string log;

  // The function-list overload; list and range details are added only for their own actions.
  void OnLine(const FuncLineReport& r) override {
    Start(r.line);
    Put(Name(r.action), " ", std::to_string(r.nRow));
    if (r.action == FuncLineAction::kList) {
      for (const ListElement& e : r.list.elements) {
        Put(" <", e.text, e.bMatched ? "+>" : "->");
      }
      static const char* const kEnds[] = {"nobrace", "closed", "unclosed"};
      Put(" ", kEnds[static_cast<int>(r.list.end)], " [", r.list.rest, "]");
    }
    if (r.action == FuncLineAction::kRange) {
      const RangeReport& g = r.range;
      Put(" fault ", std::to_string(static_cast<int>(g.fault)));
      if (g.fault == RangeFault::kNone) {
        Put(" ", g.first, "~", g.second, " -> ", std::to_string(g.nMin), "..",
            std::to_string(g.nMax), " [", g.rest, "]");
      }
    }
    Put("\n");
  }

  void OnLine(const RcLineReport& r) override {
    Start(r.line);
    Put(Name(r.action), " ", std::to_string(r.nRow));
    // A second header is left out, because its report carries no name.
    if (r.line.kind == LineKind::kHeader && r.action != RcLineAction::kSecondHeader) {
      Put(" name ", r.header.name);
      if (r.header.bClosed) {
        Put(" closed [", r.header.rest, "]");
      } else {
        Put(" open");
      }
    }
    // Shows both forms, for example 70000 -> 4464: the 32-bit conversion and its low 16 bits.
    if (r.action == RcLineAction::kNumberStored) {
      Put(" ", std::to_string(r.nConverted), " -> ", std::to_string(r.nStored));
    }
    log += "\n";
  }

 private:
  template <typename... Parts>
  void Put(const Parts&... parts) {
    (log.append(std::string_view(parts)), ...);
  }

  // The line as the scanner gave it: raw length, end flag, key and value.
  void Start(const ScannedLine& line) {
    // The raw length counts the line before squeezing: "Media {Plain}" logs 13 even though its key
    // reads "Media{Plain}".
    Put(std::to_string(line.raw.size()), line.bLineEnd ? "e " : "c ");
    if (line.kind == LineKind::kKey) {
      Put(line.key);
      // The value is shown only after an "=", so a key line without one logs its key alone.
      if (line.bEqual) Put("=", line.value);
      Put(" ");
    }
  }
};

// Everything that reading a file can change in a record.
std::string RecordState(const RcInfo& info) {
  // Takes the record as a parameter, so a FreshRecord and g_RcInfo compare alike; the model name
  // and the constraints are left out.
  std::string state = std::string(info.szPrinter) + "\n";
  for (int nRow = 0; nRow < kParamCount; ++nRow) {
    const Param& param = info.pParams[nRow];
    for (int i = 0; i < kMaxItems; ++i) state += param.anEnable[i] != 0 ? '1' : '0';
    for (int nField : {param.nMin, param.nMax, param.nValue, param.nIndex}) {
      state += ' ';
      state += std::to_string(nField);
    }
    state += '\n';
  }
  return state;
}

TEST(ReadReport, FunctionListReportsFollowTheReader) {
  // The same trace as the observer test, plus a key line with a space where the "=" would be:
  // squeezing makes its key "Media{Plain}", reported as noequal. -40000 is 25536 in 16 bits, so
  // the stored range is 25536..20.
  const std::string file =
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
      "Media {Plain}\n"
      "[Other]\n";
  FreshRecord record;
  ReportLog reports;
  const UniqueFile pFile = MemoryStream(file);
  kvtest::CapturedOutput err;
  // The reader returns its end and code instead of printing: kEndOfFile with code 0 here, even
  // though several lines were ignored.
  const ReadResult result = LoadFuncStream(pFile.get(), record.Get(), &reports);
  EXPECT_EQ(err.Finish(), "");
  EXPECT_EQ(result.end, ReadEnd::kEndOfFile);
  EXPECT_EQ(result.nCode, 0);
  EXPECT_EQ(reports.log,
            "13e Media={Plain} outside -1\n"
            "15e selection -1\n"
            "9e skipped -1\n"
            "29e PaperType={A4,Letter},Legal}x list 3 <A4+> <Letter}-> <Legal+> closed [x]\n"
            "19e Media={Plain,Inkjet list 0 <Plain+> unclosed [Inkjet]\n"
            "12e Media=Plain} list 0 nobrace [Plain}]\n"
            "24e Brightness={\"20~-40000\"} range 15 fault 0 20~-40000 -> 25536..20 [}]\n"
            "16e Contrast={\"1-2\"} range 16 fault 3\n"
            "15e KVDuplex={None} fixed 13\n"
            "13e Midea={Plain} unknown -1\n"
            "13e Media{Plain} noequal -1\n"
            "7e header -1\n");
  // The process's record is not touched.
  EXPECT_EQ(g_RcInfo.pParams[3].anEnable[5], 0);
  // One of the items the PaperType line matched is enabled in the fresh record only.
  EXPECT_EQ(record.Get()->pParams[3].anEnable[5], 1);
}

TEST(ReadReport, RcReportsFollowTheReaderUpToTheFormError) {
  const std::string file =
      "[printer]tail\n"
      "Media=Plain\n"
      "Media=plain\n"
      "Brightness=70000\n"
      "KVResolution=600\n"
      "NoEqual\n"
      "[second]\n"
      "Media=Inkjet\n";
  FreshRecord record;
  ReportLog reports;
  const UniqueFile pFile = MemoryStream(file);
  kvtest::CapturedOutput err;
  // The [second] header ends the read with kFormError and code 5, so the last Media line gets no
  // report.
  const ReadResult result = ReadRcStream(pFile.get(), record.Get(), &reports);
  EXPECT_EQ(err.Finish(), "");  // the caller words it
  EXPECT_EQ(result.end, ReadEnd::kFormError);
  EXPECT_EQ(result.nCode, 5);
  // Token matching is case-sensitive: "plain" is notatoken and keeps the selection, and
  // KVResolution names no row.
  EXPECT_EQ(reports.log,
            "13e named -1 name printer closed [tail]\n"
            "11e Media=Plain selected 0\n"
            "11e Media=plain notatoken 0\n"
            "16e Brightness=70000 number 15 70000 -> 4464\n"
            "16e KVResolution=600 unknown -1\n"
            "7e NoEqual noequal -1\n"
            "8e second -1\n");

  // A name of 32 characters is one over the limit, so it is toolong; "[" and "[]" both give noname
  // and differ only in the closed flag.
  static const struct {
    const char* pszFile;
    const char* pszLog;
  } faults[] = {
      {"Media=Plain\n", "11e Media=Plain before -1\n"},
      {"[]\n", "2e noname -1 name  closed []\n"},
      {"[\n", "1e noname -1 name  open\n"},
      {"[aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\n",
       "33e toolong -1 name aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa open\n"},
  };
  for (const auto& f : faults) {
    reports.log.clear();
    // A copy kept alive for the stream, which must not outlive its content.
    const std::string content = f.pszFile;
    const UniqueFile pFault = MemoryStream(content);
    EXPECT_EQ(ReadRcStream(pFault.get(), record.Get(), &reports).end, ReadEnd::kFormError)
        << f.pszFile;
    EXPECT_EQ(reports.log, f.pszLog) << f.pszFile;
  }
}

// The tool reads without a reporter; passing one must change nothing the
// readers store, and neither reader prints: only the file-level wrappers do.
// Counts the reports whose fields of other actions than their own hold
// anything but their defaults.
class StaleFieldCount : public FuncListReporter, public RcFileReporter {
 public:
  int nStale = 0;
  int nLines = 0;

  // Function-list reports: the row may be set only for actions whose key names or could name a row
  // (unknown keys included), list fields only for kList, and range fields only for kRange.
  void OnLine(const FuncLineReport& r) override {
    ++nLines;
    const bool bRow = r.action == FuncLineAction::kFixedRow || r.action == FuncLineAction::kList ||
                      r.action == FuncLineAction::kRange || r.action == FuncLineAction::kUnknownKey;
    const ListReport& l = r.list;
    const RangeReport& g = r.range;
    if ((!bRow && r.nRow != -1) ||
        (r.action != FuncLineAction::kList &&
         (!l.elements.empty() || l.end != ListEnd::kNoOpeningBrace || !l.rest.empty())) ||
        (r.action != FuncLineAction::kRange && (g.fault != RangeFault::kNone || !g.first.empty() ||
                                                !g.rest.empty() || g.nMin != 0 || g.nMax != 0))) {
      ++nStale;
    }
  }

  // RC reports: header fields only for the three header actions, the row only for the three row
  // actions, and the converted and stored numbers only for kNumberStored.
  void OnLine(const RcLineReport& r) override {
    ++nLines;
    const RcHeaderReport& h = r.header;
    const bool bHeader = r.action == RcLineAction::kPrinterNamed ||
                         r.action == RcLineAction::kNoPrinterName ||
                         r.action == RcLineAction::kNameTooLong;
    const bool bRow = r.action == RcLineAction::kItemSelected ||
                      r.action == RcLineAction::kNotAToken ||
                      r.action == RcLineAction::kNumberStored;
    if ((!bHeader && (!h.name.empty() || h.bClosed || !h.rest.empty())) ||
        (!bRow && r.nRow != -1) ||
        (r.action != RcLineAction::kNumberStored && (r.nConverted != 0 || r.nStored != 0))) {
      ++nStale;
    }
  }
};

TEST(ReadReport, FieldsOfOtherActionsHoldTheirDefaults) {
  // Each line that fills fields is followed by lines of other actions.
  const std::string func =
      "[SelectionItem]\n"
      "PaperType={A4,Letter}x\n"
      "Brightness={\"-5~5\"}y\n"
      "# comment\n"
      "KVDuplex={None}\n"
      "Midea={Plain}\n"
      "[Other]\n";
  const std::string rc =
      "[printer]tail\n"
      "Brightness=70000\n"
      "Media=Plain\n"
      "Media=bogus\n"
      "# comment\n"
      "Unknown=1\n"
      "NoEqual\n";
  FreshRecord record;
  StaleFieldCount funcReports;
  const UniqueFile pFunc = MemoryStream(func);
  LoadFuncStream(pFunc.get(), record.Get(), &funcReports);
  // Seven lines give seven reports: skipped lines and headers are reported too.
  EXPECT_EQ(funcReports.nLines, 7);
  EXPECT_EQ(funcReports.nStale, 0);
  StaleFieldCount rcReports;
  const UniqueFile pRc = MemoryStream(rc);
  ReadRcStream(pRc.get(), record.Get(), &rcReports);
  EXPECT_EQ(rcReports.nLines, 7);
  EXPECT_EQ(rcReports.nStale, 0);
}

TEST(ReadReport, ReadersStoreTheSameWithAndWithoutReporter) {
  // The same files as the observer test: -70000 is the smaller bound, and its low 16 bits read as
  // int16 give -4464, the Brightness minimum checked below.
  const std::string func =
      "[ Selection Item ]\nMedia={Plain,Glossy,bad\nPaperType={A4,Letter},Legal}\n"
      "Brightness={\"40000~-70000\"}\nContrast={\"-3~3\"}\nRedKey={1~2}\n"
      "[Other]\nMedia={Inkjet}\n" +
      std::string(1500, 'M') + "\n";
  const std::string rc =
      "#c\n[ my printer ]junk\nMedia=Glossy\nPaperType=bad\nBrightness=12x\nContrast=\n"
      "KVResolution=150\nBlueKey=99999999999\n[again]\nRedKey=5\n";

  // Each read opens fresh streams over the same texts and checks that both readers print nothing.
  auto read = [&](FreshRecord& record, ReportLog* pReports) {
    const UniqueFile pFunc = MemoryStream(func);
    const UniqueFile pRc = MemoryStream(rc);
    kvtest::CapturedOutput err;
    EXPECT_EQ(LoadFuncStream(pFunc.get(), record.Get(), pReports).nCode, 0);
    // Code 5 comes from the "[again]" header; the RedKey line after it is never read.
    EXPECT_EQ(ReadRcStream(pRc.get(), record.Get(), pReports).nCode, 5);
    EXPECT_EQ(err.Finish(), "");
    return RecordState(*record.Get());
  };
  FreshRecord plainRecord;
  FreshRecord reportedRecord;
  ReportLog reports;
  const std::string plain = read(plainRecord, nullptr);
  // The states are equal, and the log holds the second-header report, so the reporter heard the
  // read through to its end.
  EXPECT_EQ(read(reportedRecord, &reports), plain);
  EXPECT_NE(reports.log.find("second"), std::string::npos);
  // The records did change: the comparison is not between two fresh ones.
  EXPECT_EQ(plainRecord.Get()->pParams[15].nMin, -4464);
  EXPECT_STREQ(plainRecord.Get()->szPrinter, "myprinter");

  // The same files through the wrappers: the same record, and the one
  // message of the refused rc file.
  const auto dir = kvtest::ScratchDir();
  kvtest::WriteFile(dir / "func", func);
  kvtest::WriteFile(dir / "rc", rc);
  // The wrappers store into g_RcInfo, so it is reset before and after, leaving its initial state
  // for the other tests.
  kvtest::ResetRcInfo();
  kvtest::CapturedOutput err;
  EXPECT_EQ(LoadFuncFile((dir / "func").c_str(), &g_RcInfo), 0);
  EXPECT_EQ(ReadRcFile((dir / "rc").c_str(), &g_RcInfo), 5);
  // The one message comes from the wrapper, not from either reader.
  EXPECT_EQ(err.Finish(), "Error: invalid printer name at rc-file !!\n");
  EXPECT_EQ(RecordState(g_RcInfo), plain);
  kvtest::ResetRcInfo();
}

// A stream that fails part-way is not a complete file: both readers say so,
// and the wrappers' code for it is 1 with the path.
TEST(ReadReport, ReadErrorEndsTheRead) {
  // A folder opens as a stream on Linux, but every read fails.
  const auto dir = kvtest::ScratchDir();
  for (bool bRc : {false, true}) {
    // Opening a folder succeeds but every read fails, so the scanner reports a failed stream
    // before giving any line.
    FILE* pFile = std::fopen(dir.c_str(), "r");
    ASSERT_NE(pFile, nullptr);
    const UniqueFile pOwned(pFile);
    FreshRecord record;
    ReportLog reports;
    kvtest::CapturedOutput err;
    // Both readers end with kReadError and code 1, the same code a file that cannot be opened
    // gets; there are no reports, since no line was read.
    const ReadResult result = bRc ? ReadRcStream(pFile, record.Get(), &reports)
                                  : LoadFuncStream(pFile, record.Get(), &reports);
    EXPECT_EQ(err.Finish(), "");
    EXPECT_EQ(result.end, ReadEnd::kReadError) << bRc;
    EXPECT_EQ(result.nCode, 1) << bRc;
    EXPECT_EQ(reports.log, "") << bRc;
  }
}

TEST(FreshRecord, StartsAsTheTableAndOwnsItsConstraints) {
  FreshRecord record;
  RcInfo& info = *record.Get();
  // Separate arrays, so changing the fresh record cannot reach the process record.
  EXPECT_NE(info.pParams, g_RcInfo.pParams);
  EXPECT_NE(info.ppszConstraints, g_RcInfo.ppszConstraints);
  // Reset so that g_RcInfo is in its initial state before the two are compared.
  kvtest::ResetRcInfo();
  EXPECT_EQ(RecordState(info), RecordState(g_RcInfo));
  EXPECT_EQ(info.nParamCount, kParamCount);
  // The two built-in slots point at the table's own texts, not at copies.
  EXPECT_EQ(info.nConstraints, 2);
  EXPECT_EQ(info.ppszConstraints[1], kBuiltinConstraints[1]);
  info.pParams[0].nIndex = 3;
  EXPECT_EQ(g_RcInfo.pParams[0].nIndex, 0);
  // An added text is the record's own, released with it (the leak checker
  // of the sanitizer build would see it otherwise).
  AddConstraint("A={1}", &info);
  // AddConstraint puts the text into the fresh record's list only; the process record still holds
  // its two.
  EXPECT_EQ(info.nConstraints, 3);
  EXPECT_EQ(g_RcInfo.nConstraints, 2);
}

}  // namespace
