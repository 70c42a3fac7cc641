// End-to-end tests of what keeps the rc file whole: the marker's content,
// runs at once, the file-size limit and the files left beside the rc file.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <iostream>
#include <latch>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "end_to_end/robustness_fixture.h"
#include "os/handles.h"
#include "testing/scratch_dir.h"
#include "testing/spawn.h"
#include "testing/tool_fixture.h"

namespace fs = std::filesystem;

namespace {

using kvtest::CanonicalRc;
using kvtest::FolderNames;
using kvtest::kFuncText;
using kvtest::kPrefix;
using kvtest::MarkerFile;
using kvtest::RcFile;
using kvtest::RcText;
using kvtest::ToolRobustnessTest;
using kvtest::WithLine;
using kvtest::WithOld;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------
// The marker's content

TEST_F(ToolRobustnessTest, RelativeRcPathReachesTheMarkerAbsolute) {
  // The working folder as getcwd reports it, which resolves links.
  const std::string cwd = fs::canonical(scratch_).string();
  ASSERT_LT(cwd.size(), 700u) << "build tree too deep for this test";
  // Relative paths whose absolute form has 1024 and 1025 characters; both
  // are well within the 1020 allowed for the path as given.
  std::string dirs;
  while (1024 - cwd.size() - 1 - dirs.size() > 250) dirs += std::string(200, 'd') + "/";
  fs::create_directories(scratch_ / dirs);
  const std::string longest = dirs + std::string(1024 - cwd.size() - 1 - dirs.size(), 'a');
  const std::string tooLong = dirs + std::string(1025 - cwd.size() - 1 - dirs.size(), 'r');

  static const std::string kQueue = "q.rc";
  const struct {
    std::string workDir;
    std::string rcArg;
    bool bAccepted;
  } cases[] = {
      {scratch_.string(), kQueue, true},
      {scratch_.string(), "./" + kQueue, true},
      // No doubled slash after the root folder.
      {"/", cwd.substr(1) + "/" + kQueue, true},
      {scratch_.string(), longest, true},
      {scratch_.string(), tooLong, false},
  };
  const std::string model = "e2e_rel_marker";
  Install(model, kFuncText, "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rcArg.substr(0, 60));
    const fs::path rcFile = fs::path(c.workDir) / c.rcArg;
    kvtest::WriteFile(rcFile, RcText("queue"));
    kvtest::WriteFile(MarkerFile(model), "previous");
    kvtest::SpawnOptions options;
    options.workDir = c.workDir;
    const kvtest::SpawnResult result =
        Run(kPrefix + model, {"-rcfile", c.rcArg, "-md", "Plain"}, options);
    if (c.bAccepted) {
      EXPECT_EQ(result.nExitStatus, 0);
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(kvtest::ReadFile(MarkerFile(model)),
                (c.workDir == "/" ? std::string("/") : cwd + "/") + c.rcArg);
      EXPECT_EQ(kvtest::ReadFile(rcFile), WithLine(CanonicalRc("queue"), "Media", "Plain"));
    } else {
      // Refused before the marker is touched; the path is named as given.
      EXPECT_EQ(result.nExitStatus, 1);
      EXPECT_EQ(result.err, "Error: " + c.rcArg + " :cannot open file !!\n");
      EXPECT_EQ(kvtest::ReadFile(MarkerFile(model)), "previous");
      EXPECT_EQ(kvtest::ReadFile(rcFile), RcText("queue"));
    }
    fs::remove(rcFile);
  }
}

// ---------------------------------------------------------------------------
// Runs at once

// Offers two items on every row the concurrent runs change.
constexpr char kTwoItemFuncText[] =
    "[SelectionItem]\n"
    "Media={Plain,Glossy}\n"
    "BResolution={PlainFast,Fast,Normal}\n"
    "BiDirPrint={OFF,ON}\n"
    "PaperType={A4,Letter}\n"
    "PaperThick={Regular,Thick}\n"
    "PaperSource={AutoSelect,Tray1}\n"
    "ColorOrMono={Color,Mono}\n"
    "ColorMatch={Natural,Vivid}\n"
    "JpegPrinting={Recommended,QualityPrior}\n"
    "HalfTone={Diffusion,Dither}\n"
    "ColorEnhance={OFF,ON}\n"
    "SlowDrying={OFF,ON}\n"
    "KVMirror={OFF,ON}\n"
    "Brightness={\"-20~20\"}\n"
    "Contrast={\"-10~10\"}\n"
    "RedKey={\"-5~5\"}\n"
    "GreenKey={\"-5~5\"}\n"
    "BlueKey={\"-5~5\"}\n";

// One row per concurrent run; even rounds set the first value, odd rounds
// the second, so that every round changes every row.
struct RowChange {
  const char* key;
  const char* option;
  const char* values[2];
};
constexpr RowChange kRowChanges[] = {
    {"BiDirPrint", "-bidir", {"OFF", "ON"}},
    {"PaperThick", "-thick", {"Thick", "Regular"}},
    {"PaperSource", "-feed", {"Tray1", "AutoSelect"}},
    {"ColorOrMono", "-corm", {"Color", "Mono"}},
    {"ColorMatch", "-cm", {"Vivid", "Natural"}},
    {"JpegPrinting", "-jpeg", {"QualityPrior", "Recommended"}},
    {"HalfTone", "-ht", {"Dither", "Diffusion"}},
    {"ColorEnhance", "-ce", {"ON", "OFF"}},
    {"SlowDrying", "-sd", {"ON", "OFF"}},
    {"KVMirror", "-mirro", {"ON", "OFF"}},
    {"KVDuplex", "-duplex", {"DuplexTumble", "None"}},
    {"KVDuplexMode", "-duplexmode", {"Duplex1", "Normal"}},
    {"Brightness", "-brit", {"10", "-10"}},
    {"Contrast", "-cont", {"7", "-7"}},
    {"RedKey", "-red", {"3", "-3"}},
    {"GreenKey", "-green", {"4", "-4"}},
};

// What a reader of the rc file saw while runs went on.
struct ReaderCounts {
  long nReads = 0;
  long nMissing = 0;  // the path named no file
  long nPartial = 0;  // a file that is not a whole rc file
};

// A whole file as the writer makes it: the header first, BlueKey last.
bool IsWholeRcFile(std::string_view content) {
  if (content.empty() || content.front() != '[' || content.back() != '\n') return false;
  const size_t nLastLine = content.rfind('\n', content.size() - 2);
  return nLastLine != std::string_view::npos &&
         content.substr(nLastLine + 1).starts_with("BlueKey=");
}

// Opens and reads `path` again and again, as the driver's filter does for
// each job, until `bStop` is set.
void ReadRepeatedly(const fs::path& path, const std::atomic<bool>& bStop, ReaderCounts* pCounts) {
  std::string content;
  char buf[4096];
  while (!bStop.load()) {
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.Valid()) {
      ++pCounts->nMissing;
      continue;
    }
    content.clear();
    ssize_t nRead = 0;
    while ((nRead = ::read(file.Get(), buf, sizeof buf)) > 0) {
      content.append(buf, static_cast<size_t>(nRead));
    }
    ++pCounts->nReads;
    if (nRead < 0 || !IsWholeRcFile(content)) ++pCounts->nPartial;
  }
}

TEST_F(ToolRobustnessTest, RunsAtOnceKeepEveryChangeAndTheFileAlwaysWhole) {
  constexpr int kRounds = 5;
  constexpr size_t kRuns = std::size(kRowChanges);
  const std::string model = "e2e_concurrent";
  Install(model, kTwoItemFuncText, RcText(model));
  // The starting point in written form, under this function list.
  kvtest::SpawnResult first = Run(kPrefix + model, {"-blue", "1"});
  ASSERT_EQ(first.nExitStatus, 0) << first.err;
  std::string expected = kvtest::ReadFile(RcFile(model));

  ReaderCounts counts;
  int nFailedRuns = 0;
  int nLostChanges = 0;
  for (int nRound = 0; nRound < kRounds; ++nRound) {
    SCOPED_TRACE("round " + std::to_string(nRound));
    int gate[2];
    ASSERT_EQ(::pipe2(gate, O_CLOEXEC), 0);
    const UniqueFd gateRead(gate[0]);
    UniqueFd gateWrite(gate[1]);

    std::atomic<bool> bStop{false};
    std::thread reader(ReadRepeatedly, RcFile(model), std::cref(bStop), &counts);
    std::vector<kvtest::SpawnResult> results(kRuns);
    std::latch started(static_cast<std::ptrdiff_t>(kRuns));
    std::vector<std::thread> runs;
    for (size_t i = 0; i < kRuns; ++i) {
      const RowChange& change = kRowChanges[i];
      const std::vector<std::string> args{change.option, change.values[nRound % 2]};
      runs.emplace_back([&, args, i] {
        kvtest::SpawnOptions options;
        options.nGateFd = gateRead.Get();
        started.count_down();
        results[i] = Run(kPrefix + model, args, options);
      });
    }
    // Every child waits at the gate; one write lets them all go.
    started.wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string tickets(kRuns, 'x');
    const bool bReleased = ::write(gateWrite.Get(), tickets.data(), tickets.size()) ==
                           static_cast<ssize_t>(tickets.size());
    EXPECT_TRUE(bReleased) << std::strerror(errno);
    // Without tickets the children find the gate closed and give up.
    if (!bReleased) static_cast<void>(gateWrite.Close());
    for (std::thread& run : runs) run.join();
    bStop = true;
    reader.join();

    for (size_t i = 0; i < kRuns; ++i) {
      EXPECT_EQ(results[i].nExitStatus, 0) << kRowChanges[i].option << ": " << results[i].err;
      if (results[i].nExitStatus != 0) ++nFailedRuns;
      expected = WithLine(expected, kRowChanges[i].key, kRowChanges[i].values[nRound % 2]);
    }
    const std::string actual = kvtest::ReadFile(RcFile(model));
    EXPECT_EQ(actual, expected);
    for (const RowChange& change : kRowChanges) {
      std::string line = "\n";
      line.append(change.key).append("=").append(change.values[nRound % 2]).append("\n");
      if (actual.find(line) == std::string::npos) ++nLostChanges;
    }
    ExpectOnlyFuncAndRc(model);
  }
  EXPECT_GT(counts.nReads, 0);
  EXPECT_EQ(counts.nMissing, 0);
  EXPECT_EQ(counts.nPartial, 0);
  std::cout << "runs at once " << kRuns << ", rounds " << kRounds << ", failed runs " << nFailedRuns
            << ", lost changes " << nLostChanges << ", reader: " << counts.nReads << " reads, "
            << counts.nMissing << " missing, " << counts.nPartial << " partial\n";
}

TEST_F(ToolRobustnessTest, HeldFolderLockMakesARunWaitThenFail) {
  const std::string model = "e2e_lock_busy";
  Install(model, kFuncText, RcText(model));
  // The lock another run would hold: on the folder, not on the file.
  UniqueFd folder(::open(InfDir(model).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder.Valid());
  ASSERT_EQ(::flock(folder.Get(), LOCK_EX | LOCK_NB), 0);

  // Listing runs and wrong argument counts change nothing and do not wait.
  Clock::time_point start = Clock::now();
  kvtest::SpawnResult result = Run(kPrefix + model, {});
  EXPECT_EQ(result.nExitStatus, 0);
  EXPECT_LT(SecondsSince(start), 2.0);
  start = Clock::now();
  result = Run(kPrefix + model, {"-md"});
  EXPECT_EQ(result.nExitStatus, 2);
  EXPECT_LT(SecondsSince(start), 2.0);

  // A rewriting run gives up after about ten seconds, before it touched
  // anything, the marker included.
  start = Clock::now();
  result = Run(kPrefix + model, {"-md", "Plain"});
  const double waited = SecondsSince(start);
  EXPECT_EQ(result.nExitStatus, 1);
  EXPECT_EQ(result.err, "Error: " + RcFile(model).string() + " :cannot open file !!\n");
  EXPECT_GE(waited, 9.0);
  EXPECT_LT(waited, 30.0);
  EXPECT_EQ(kvtest::ReadFile(RcFile(model)), RcText(model));
  EXPECT_FALSE(fs::exists(MarkerFile(model)));
  ExpectOnlyFuncAndRc(model);

  // A run that waits goes on as soon as the lock is free.
  start = Clock::now();
  std::thread waiting([&] { result = Run(kPrefix + model, {"-md", "Plain"}); });
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_EQ(::flock(folder.Get(), LOCK_UN), 0);
  waiting.join();
  EXPECT_EQ(result.nExitStatus, 0) << result.err;
  EXPECT_LT(SecondsSince(start), 5.0);
  EXPECT_EQ(kvtest::ReadFile(RcFile(model)), WithLine(CanonicalRc(model), "Media", "Plain"));
}

TEST_F(ToolRobustnessTest, FileSizeLimitFailsTheWriteEvenWithTheDefaultSignalAction) {
  // The limit lets the marker through and stops the rc file part way; the
  // caller left SIGXFSZ at its default action, which would end the run.
  const std::string model = "e2e_xfsz";
  Install(model, kFuncText, RcText(model));
  const std::string markerText = RcFile(model).string();
  ASSERT_LT(markerText.size(), CanonicalRc(model).size());
  kvtest::SpawnOptions options;
  options.nFileSizeLimit = static_cast<long>(markerText.size());
  options.bKeepFileSizeSignal = true;
  const kvtest::SpawnResult result = Run(kPrefix + model, {"-md", "Plain"}, options);
  EXPECT_EQ(result.nExitStatus, 1);
  EXPECT_EQ(result.err, "Error: " + RcFile(model).string() + " :cannot open file !!\n");
  EXPECT_EQ(kvtest::ReadFile(RcFile(model)), RcText(model));
  EXPECT_EQ(kvtest::ReadFile(MarkerFile(model)), markerText);
  ExpectOnlyFuncAndRc(model);
}

// ---------------------------------------------------------------------------
// Files left beside the rc file

TEST_F(ToolRobustnessTest, StaleBackupAndTempFilesGoAndNothingElse) {
  const std::string model = "e2e_stale";
  Install(model, kFuncText, RcText(model));
  const fs::path dir = InfDir(model);
  const std::string rc = RcFile(model).filename().string();
  const fs::path victim = scratch_ / "victim";
  kvtest::WriteFile(victim, "precious\n");
  enum class Kind { kFile, kFolder, kLink };
  const struct {
    std::string name;
    Kind kind;
    bool bStale;
  } entries[] = {
      {rc + ".old", Kind::kFile, true},
      {rc + ".tmpAbC123", Kind::kFile, true},
      {rc + ".tmpl", Kind::kFile, false},           // an admin's template
      {rc + ".tmpABCDEFG", Kind::kFile, false},     // seven characters
      {rc + ".tmpAbC12", Kind::kFile, false},       // five characters
      {rc + ".tmpAb-123", Kind::kFile, false},      // not what mkstemp fills in
      {"kvotherrc.tmpAbC123", Kind::kFile, false},  // another rc file's
      {rc + ".tmpXYZ123", Kind::kFolder, false},
      {rc + ".tmpQQQ111", Kind::kLink, false},
  };
  std::vector<std::string> before = FolderNames(dir);
  for (const auto& e : entries) {
    if (e.kind == Kind::kFile) kvtest::WriteFile(dir / e.name, "left over\n");
    if (e.kind == Kind::kFolder) fs::create_directory(dir / e.name);
    if (e.kind == Kind::kLink) fs::create_symlink(victim, dir / e.name);
    before.push_back(e.name);
  }
  std::sort(before.begin(), before.end());

  // A listing run holds no lock and so removes nothing.
  kvtest::SpawnResult result = Run(kPrefix + model, {});
  EXPECT_EQ(result.nExitStatus, 0);
  EXPECT_EQ(FolderNames(dir), before);

  result = Run(kPrefix + model, {"-md", "Plain"});
  EXPECT_EQ(result.nExitStatus, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(kvtest::ReadFile(RcFile(model)), WithLine(CanonicalRc(model), "Media", "Plain"));
  std::vector<std::string> after;
  for (const std::string& name : before) {
    bool bStale = false;
    for (const auto& e : entries) bStale = bStale || (e.bStale && e.name == name);
    if (!bStale) after.push_back(name);
  }
  EXPECT_EQ(FolderNames(dir), after);
  EXPECT_EQ(kvtest::ReadFile(victim), "precious\n");
}

TEST_F(ToolRobustnessTest, LinkAtTheBackupNameIsReplacedNotFollowed) {
  enum class Kind { kSymlinkToFile, kSymlinkToFolder, kHardLink };
  const struct {
    const char* model;
    Kind kind;
  } cases[] = {{"e2e_old_symlink", Kind::kSymlinkToFile},
               {"e2e_old_dirlink", Kind::kSymlinkToFolder},
               {"e2e_old_hardlink", Kind::kHardLink}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    const std::string model = c.model;
    Install(model, kFuncText, RcText(model));
    const fs::path victimDir = scratch_ / (model + ".dir");
    const fs::path victim = victimDir / "victim";
    kvtest::WriteFile(victim, "precious\n");
    if (c.kind == Kind::kSymlinkToFile) fs::create_symlink(victim, WithOld(RcFile(model)));
    if (c.kind == Kind::kSymlinkToFolder) fs::create_symlink(victimDir, WithOld(RcFile(model)));
    if (c.kind == Kind::kHardLink) fs::create_hard_link(victim, WithOld(RcFile(model)));

    const kvtest::SpawnResult result = Run(kPrefix + model, {"-md", "Plain"});
    EXPECT_EQ(result.nExitStatus, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(kvtest::ReadFile(RcFile(model)), WithLine(CanonicalRc(model), "Media", "Plain"));
    EXPECT_EQ(kvtest::ReadFile(victim), "precious\n");
    EXPECT_EQ(FolderNames(victimDir), std::vector<std::string>{"victim"});
    ExpectOnlyFuncAndRc(model);
  }
}

}  // namespace
