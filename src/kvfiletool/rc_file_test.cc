/*
 * Tests reading and writing the printer's rc file through the shared record g_RcInfo, which the
 * fixture resets to a fresh record named "model" before each test. Reads go through a real file in
 * a scratch folder with the printed output captured, so the returned code (0, 1 or 5) and the
 * exact message are checked together. Writes are compared byte for byte with the canonical text of
 * a fresh record. Other tests check file modes, symbolic links, and that a failed write leaves the
 * old file and no temporary file behind. A death test runs one write in a child process under a
 * file-size limit.
 */
#include "kvfiletool/rc_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "os/handles.h"
#include "testing/captured_output.h"
#include "testing/memory_stream.h"
#include "testing/record_reset.h"
#include "testing/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// The canonical form of a fresh record under the printer name "model".
const char kFreshFile[] =
    "[model]\n"
    "Media=PlainDuplex\n"
    "KVResolution=600\n"
    "BResolution=Fast\n"
    "BiDirPrint=ON\n"
    "PaperType=A3\n"
    "PaperThick=Regular\n"
    "PaperSource=AutoSelect\n"
    "ColorOrMono=Mono\n"
    "ColorMatch=Natural\n"
    "JpegPrinting=Recommended\n"
    "HalfTone=Diffusion\n"
    "ColorEnhance=OFF\n"
    "SlowDrying=OFF\n"
    "KVMirror=OFF\n"
    "KVDuplex=None\n"
    "KVDuplexMode=Normal\n"
    "Brightness=0\n"
    "Contrast=0\n"
    "RedKey=0\n"
    "GreenKey=0\n"
    "BlueKey=0\n";

// Each test starts from a fresh record and a scratch folder; path_ is the rc name inside that
// folder and exists only once a test writes it.
class RcFile : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset();
    dir_ = kvtest::ScratchDir();
    path_ = dir_ / "kvmodelrc";
  }

  // Loops over several cases call this between cases, because a read applies its lines to the
  // global record and they would otherwise carry over into the next case.
  static void Reset() { kvtest::ResetRcInfo("model"); }

  // Writes `content` as the rc file and reads it; *pStderr gets the output.
  int Read(const std::string& content, std::string* pStderr = nullptr) {
    // The content is written to disk first so the read goes through ReadRcFile's own open; the
    // capture then holds whatever single error line it prints.
    kvtest::WriteFile(path_, content);
    kvtest::CapturedOutput captured;
    const int nResult = ReadRcFile(path_.c_str(), &g_RcInfo);
    const std::string err = captured.Finish();
    if (pStderr != nullptr) *pStderr = err;
    return nResult;
  }

  // Takes any path, not only path_, so that failure cases can aim at a missing folder or at a
  // directory standing at the name.
  int Write(const fs::path& path, std::string* pStderr = nullptr) {
    kvtest::CapturedOutput captured;
    const int nResult = WriteRcFile(path.c_str(), &g_RcInfo);
    const std::string err = captured.Finish();
    if (pStderr != nullptr) *pStderr = err;
    return nResult;
  }

  // The names in the scratch folder, sorted: shows leftover temporary files.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    // The names are sorted because directory_iterator gives no fixed order, and the tests compare
    // the result with a sorted vector.
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // A reference into the global record, so a test can set a row's nIndex or nValue directly, for
  // example -1 for a list row with no selection.
  static Param& Row(int n) { return g_RcInfo.pParams[n]; }

  fs::path dir_;
  fs::path path_;
};

TEST_F(RcFile, HeaderRules) {
  const std::string name31(31, 'n');
  static const char kBadForm[] = "Error: invalid printer name at rc-file !!\n";
  const struct {
    const char* pszName;
    std::string content;
    int nResult;
    std::string printer;
  } cases[] = {
      {"empty file", "", 0, "model"},
      {"comments only", "# x\n\n \t\n#[other]\n", 0, "model"},
      {"header", "[p1]\n", 0, "p1"},
      {"blanks squeezed", " [ p 1 ] \n", 0, "p1"},
      {"text after bracket", "[p1]tail]\n", 0, "p1"},
      {"no closing bracket", "[p1\n", 0, "p1"},
      {"31 characters", "[" + name31 + "]\n", 0, name31},
      {"32 characters", "[" + name31 + "x]\n", 5, "model"},
      {"empty name", "[]\n", 5, "model"},
      {"bracket alone", "[\n", 5, "model"},
      {"key before header", "Media=Plain\n[p1]\n", 5, "model"},
      {"second header", "[p1]\n[p2]\n", 5, "p1"},
      {"same header twice", "[p1]\n[p1]\n", 5, "p1"},
      {"crlf file", "\r\n#c\r\n[p1]\r\n", 0, "p1"},
      {"lone cr before header", "\r#\n[p1]\n", 5, "model"},
  };
  // Reset for each case: "second header" names the printer p1 before it fails, and without the
  // reset that name would leak into the next case's expected printer.
  for (const auto& c : cases) {
    Reset();
    std::string err;
    EXPECT_EQ(Read(c.content, &err), c.nResult) << c.pszName;
    // Only code 5 prints anything, and its text names no file; a successful read prints nothing at
    // all.
    EXPECT_EQ(err, c.nResult == 5 ? kBadForm : "") << c.pszName;
    EXPECT_EQ(g_RcInfo.szPrinter, c.printer) << c.pszName;
  }
}

TEST_F(RcFile, KeyLinesAreTakenUnchecked) {
  static const struct {
    const char* pszBody;  // lines after the header
    int nRow;
    int nExpected;  // nIndex of a list row, nValue of a numeric row (starts at 7)
  } cases[] = {
      {"Media=Plain", 0, 1},  // unavailable, still taken
      {"Media=Plain\nMedia=Inkjet", 0, 2},
      {"Media=", 0, 0},
      {"Media=Bogus", 0, 0},
      {"Media=Plain Paper", 0, 0},
      {"Media = Plain Duplex", 0, 0},
      {"Media=Plain\r", 0, 1},
      {"KVResolution=150\nBResolution", 1, 2},
      {"KVDuplex=DuplexTumble", 13, 2},
      {"Brightness=", 15, 0},
      {"Brightness=-30", 15, -30},  // outside the range 0..0
      {"Brightness=5abc", 15, 5},
      {"Contrast=70000", 16, 4464},
      {"BlueKey=99999999999", 19, -1},
      {"Brightness\nbrightness=3\nFoo=3", 15, 7},
  };
  for (const auto& c : cases) {
    Reset();
    // The five numeric rows start at 7 so that a line which changes nothing can be told apart from
    // one that stores 0. The last case needs this: a key with no "=", a lower-case key and an
    // unknown key must all leave Brightness at 7.
    for (int n = 15; n < 20; ++n) Row(n).nValue = 7;
    // Every body gets a header first, because a key line before the header is a form error. Every
    // case reads with code 0, even those with unknown keys and bad tokens.
    EXPECT_EQ(Read(std::string("[p]\n") + c.pszBody + "\n"), 0) << c.pszBody;
    const Param& row = Row(c.nRow);
    // Rows below 15 are list rows and are checked by nIndex; the others are checked by nValue. For
    // example, "Contrast=70000" is expected to store 4464, which is 70000 − 65536, and
    // "Media=Plain\r" still selects index 1.
    EXPECT_EQ(c.nRow < 15 ? row.nIndex : row.nValue, c.nExpected) << c.pszBody;
  }
}

// The second header stops the read with code 5. Media=Plain comes before it and stays applied
// (index 1); BiDirPrint=OFF comes after it and is never read.
TEST_F(RcFile, FormErrorStopsReadingAfterApplyingEarlierLines) {
  EXPECT_EQ(Read("[p]\nMedia=Plain\n[q]\nBiDirPrint=OFF\n"), 5);
  EXPECT_EQ(Row(0).nIndex, 1);
  EXPECT_EQ(Row(2).nIndex, 1);  // still "ON"
}

// A missing name, a path that runs through a regular file, a folder and a FIFO all fail with code
// 1 and a message naming that path. The FIFO case is expected to fail rather than be read from.
TEST_F(RcFile, UnreadablePathsFailWithCode1) {
  kvtest::WriteFile(dir_ / "file", "[p]\n");
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  for (const auto& path : {dir_ / "missing", dir_ / "file" / "sub", dir_, dir_ / "fifo"}) {
    kvtest::CapturedOutput err;
    EXPECT_EQ(ReadRcFile(path.c_str(), &g_RcInfo), 1) << path;
    EXPECT_EQ(err.Finish(), "Error: " + path.string() + " :cannot open file !!\n");
  }
}

// A file with only the header reads back as a fresh record, so the rewrite must equal kFreshFile
// exactly. Entries then shows that the temporary file was renamed onto the rc name and nothing
// else was left.
TEST_F(RcFile, HeaderOnlyFileIsWrittenInCanonicalForm) {
  ASSERT_EQ(Read("# comment\n[model]\n"), 0);
  ASSERT_EQ(Write(path_), 0);
  EXPECT_EQ(kvtest::ReadFile(path_), kFreshFile);
  EXPECT_EQ(Entries(), std::vector<std::string>{"kvmodelrc"});
}

// A umask of 077 would strip the group and other bits from a plain create, so the expected modes
// show that the writer sets the bits itself. The old mode is kept minus write-for-others and the
// setuid bit; a new file gets 0664.
TEST_F(RcFile, NewFileKeepsTheModeWithoutWriteForOthers) {
  // Whatever the umask: the bits are set on the descriptor.
  const mode_t nOldMask = ::umask(077);
  static const struct {
    const char* pszName;
    mode_t nOld;   // 0: no file to replace
    bool bLinked;  // the rc name is a symbolic link to the file
    mode_t nNew;
  } cases[] = {
      {"0666", 0666, false, 0664}, {"0664", 0664, false, 0664}, {"0644", 0644, false, 0644},
      {"0640", 0640, false, 0640}, {"0600", 0600, false, 0600}, {"setuid", 04755, false, 0755},
      {"new", 0, false, 0664},     {"link", 0640, true, 0640},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    const fs::path path = dir_ / c.pszName;
    // In the link case the old mode sits on the target. The writer looks it up following the link,
    // so the new regular file at the link's name gets 0640.
    const fs::path target = c.bLinked ? dir_ / (std::string(c.pszName) + ".target") : path;
    if (c.nOld != 0) {
      kvtest::WriteFile(target, "[old]\n");
      ASSERT_EQ(::chmod(target.c_str(), c.nOld), 0);
    }
    // The link holds only the target's file name, so it resolves inside the scratch folder.
    if (c.bLinked) fs::create_symlink(target.filename(), path);
    ASSERT_EQ(Write(path), 0);
    struct stat st {};
    // lstat rather than stat: the name itself must now be a regular file, not a link to one.
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, c.nNew);
  }
  ::umask(nOldMask);
}

// A name that does not exist yet is written with the fresh content and nothing is printed; there
// are no old attributes to keep.
TEST_F(RcFile, WriteCreatesAMissingFile) {
  // The caller moves the old file aside to its backup name first.
  std::string err;
  ASSERT_EQ(Write(dir_ / "new", &err), 0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(kvtest::ReadFile(dir_ / "new"), kFreshFile);
}

// Each BResolution token decides the KVResolution line written just before it: only PlainFast
// gives 150, and every other token gives 600.
TEST_F(RcFile, ResolutionLineFollowsTheInnerCode) {
  static const struct {
    const char* pszToken;
    int nDpi;
  } cases[] = {
      {"PlainFast", 150}, {"PlainNormal", 600}, {"Fast", 600},
      {"Normal", 600},    {"Photo", 600},       {"Best", 600},
  };
  for (const auto& c : cases) {
    Reset();
    ASSERT_EQ(Read(std::string("[model]\nBResolution=") + c.pszToken + "\n"), 0);
    ASSERT_EQ(Write(path_), 0);
    std::string expected = kFreshFile;
    // Swaps the fresh text's two resolution lines for the expected pair, e.g.
    // "KVResolution=150\nBResolution=PlainFast\n". The sizeof minus 1 drops the literal's
    // terminating zero.
    expected.replace(expected.find("KVResolution=600\nBResolution=Fast\n"),
                     sizeof "KVResolution=600\nBResolution=Fast\n" - 1,
                     "KVResolution=" + std::to_string(c.nDpi) + "\nBResolution=" + c.pszToken +
                         "\n");
    EXPECT_EQ(kvtest::ReadFile(path_), expected) << c.pszToken;
  }
}

// A CRLF file must read with its values intact and be written back with plain newlines. The checks
// look for each line on its own rather than the whole file, since the other rows keep their fresh
// values.
TEST_F(RcFile, CrlfFileKeepsItsSettingsThroughARewrite) {
  ASSERT_EQ(Read("[p1]\r\nMedia=Plain\r\nBResolution=PlainFast\r\nColorOrMono=Color\r\n"
                 "KVDuplex=DuplexTumble\r\nBrightness=-50\r\nBlueKey=3\r\n"),
            0);
  ASSERT_EQ(Write(path_), 0);
  const std::string written = kvtest::ReadFile(path_);
  EXPECT_EQ(written.find('\r'), std::string::npos);
  for (const char* pszLine :
       {"[p1]\nMedia=Plain\nKVResolution=150\nBResolution=PlainFast\n", "ColorOrMono=Color\n",
        "KVDuplex=DuplexTumble\n", "Brightness=-50\n", "BlueKey=3\n"}) {
    EXPECT_NE(written.find(pszLine), std::string::npos) << pszLine;
  }

  // The written file reads back to the same record, and the
  // resolution line in it is ignored.
  Reset();
  // Reading the written file and writing it again must give the same bytes. The KVResolution line
  // names no row, so reading ignores it, and the writer adds it again from BResolution.
  ASSERT_EQ(ReadRcFile(path_.c_str(), &g_RcInfo), 0);
  ASSERT_EQ(Write(path_), 0);
  EXPECT_EQ(kvtest::ReadFile(path_), written);
}

// Here the rc name is a link to another file. The rename replaces the link itself with a regular
// file, and the target keeps its old content.
TEST_F(RcFile, SymbolicLinkIsReplacedNotFollowed) {
  kvtest::WriteFile(dir_ / "target", "[old]\n");
  fs::create_symlink("target", path_);
  ASSERT_EQ(Write(path_), 0);
  EXPECT_FALSE(fs::is_symlink(path_));
  EXPECT_EQ(kvtest::ReadFile(path_), kFreshFile);
  EXPECT_EQ(kvtest::ReadFile(dir_ / "target"), "[old]\n");
}

// Three ways to fail, each returning code 1 with a message naming the path: a folder that does not
// exist, a folder path that runs through a regular file, and a directory standing at the name,
// which lets the temporary file be made but refuses the rename. After each one the folder listing,
// the empty "dir" and the old rc file must be unchanged.
TEST_F(RcFile, FailedWriteLeavesNoTraces) {
  kvtest::WriteFile(path_, "[old]\n");
  fs::create_directory(dir_ / "dir");
  const struct {
    const char* pszName;
    fs::path path;
  } cases[] = {
      {"missing folder", dir_ / "nodir" / "rc"},
      {"through a file", path_ / "rc"},
      {"a directory in the way", dir_ / "dir"},  // fails at the rename
  };
  for (const auto& c : cases) {
    std::string err;
    EXPECT_EQ(Write(c.path, &err), 1) << c.pszName;
    EXPECT_EQ(err, "Error: " + c.path.string() + " :cannot open file !!\n") << c.pszName;
    EXPECT_EQ(Entries(), (std::vector<std::string>{"dir", "kvmodelrc"})) << c.pszName;
    EXPECT_TRUE(fs::is_empty(dir_ / "dir")) << c.pszName;
    EXPECT_EQ(kvtest::ReadFile(path_), "[old]\n") << c.pszName;
  }
}

// Row 6 is a list row, and an nIndex of -1 leaves it with no valid selection. Building the content
// fails before any temporary file is made, so the write returns 1 and the old file stays as it
// was.
TEST_F(RcFile, ListRowWithoutSelectionFailsTheWrite) {
  kvtest::WriteFile(path_, "[old]\n");
  Row(6).nIndex = -1;
  EXPECT_EQ(Write(path_), 1);
  EXPECT_EQ(kvtest::ReadFile(path_), "[old]\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"kvmodelrc"});
}

// Runs in a child only: the limit must not reach the other tests. With
// SIGXFSZ ignored a write beyond the limit fails with EFBIG instead of
// killing the process.
[[noreturn]] void WriteUnderFileSizeLimit(const char* pszPath) {
  // 64 bytes is far less than the fresh record's text, so writing the temporary file must run into
  // the limit.
  const struct rlimit limit = {64, 64};
  std::signal(SIGXFSZ, SIG_IGN);
  // Exit code 99 marks a limit that could not be set; the test expects 1, so that case fails it.
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(99);
  // _Exit hands WriteRcFile's result out as the exit status without running the child's exit
  // handlers or flushing its stdio buffers.
  std::_Exit(WriteRcFile(pszPath, &g_RcInfo));
}

// The parent checks that the child exited with code 1. It then checks that the old file and the
// folder listing are unchanged, so no temporary file may remain.
TEST_F(RcFile, FileSizeLimitFailsTheWriteDeathTest) {
  kvtest::WriteFile(path_, "[old]\n");
  // The limit also cuts the child's captured stderr short, so only the start
  // of the message can be matched.
  EXPECT_EXIT(WriteUnderFileSizeLimit(path_.c_str()), ::testing::ExitedWithCode(1), "^Error: /");
  EXPECT_EQ(kvtest::ReadFile(path_), "[old]\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"kvmodelrc"});
}

// Uses ResetRcInfo with no name, since only row content matters here. Row 1 writes two lines with
// the KVResolution line first, and rows outside 0..19 write nothing and still return 0.
TEST(WriteParamLine, RowsAndFailures) {
  kvtest::ResetRcInfo();
  static const struct {
    int nRow;
    int nResult;
    const char* pszText;
  } cases[] = {
      {0, 0, "Media=PlainDuplex\n"},
      {1, 0, "KVResolution=600\nBResolution=Fast\n"},
      {14, 0, "KVDuplexMode=Normal\n"},
      {15, 0, "Brightness=0\n"},
      {-1, 0, ""},
      {20, 0, ""},
  };
  for (const auto& c : cases) {
    kvtest::MemoryOutput out;
    EXPECT_EQ(WriteParamLine(out.Get(), c.nRow, &g_RcInfo), c.nResult) << c.nRow;
    EXPECT_EQ(out.Text(), c.pszText) << c.nRow;
  }

  // A stream that refuses writes, and a list row without a selection.
  const UniqueFile pReadOnly(std::fopen("/dev/null", "r"));
  ASSERT_NE(pReadOnly, nullptr);
  for (int nRow : {0, 1, 19}) {
    EXPECT_EQ(WriteParamLine(pReadOnly.get(), nRow, &g_RcInfo), -1) << nRow;
  }

  // Without a selection, row 1 returns -1 before any output, so not even its KVResolution line
  // reaches the stream.
  g_RcInfo.pParams[1].nIndex = -1;
  kvtest::MemoryOutput out;
  EXPECT_EQ(WriteParamLine(out.Get(), 1, &g_RcInfo), -1);
  EXPECT_EQ(out.Text(), "");
}

}  // namespace
