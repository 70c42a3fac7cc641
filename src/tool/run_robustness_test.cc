// End-to-end tests of what keeps the rc file whole: runs at once, runs
// killed or signalled at any point, stale files, the marker's rules and other
// users' runs.

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <latch>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "os/handles.h"
#include "testing/golden.h"
#include "testing/scratch_dir.h"
#include "testing/spawn.h"
#include "testing/sysctl_setting.h"
#include "testing/temporary_user.h"
#include "testing/tool_fixture.h"

namespace fs = std::filesystem;

namespace {

using kvtest::CanonicalRc;
using kvtest::FindProgram;
using kvtest::FolderNames;
using kvtest::FuncFile;
using kvtest::kFuncText;
using kvtest::kPrefix;
using kvtest::MarkerFile;
using kvtest::RcFile;
using kvtest::RcText;
using kvtest::SysctlSetting;
using kvtest::TemporaryUser;
using kvtest::WithLine;
using kvtest::WithOld;

using Clock = std::chrono::steady_clock;

class ToolRobustnessTest : public kvtest::ToolRunTest {
 protected:
  // The folder holding the model's function list and rc file.
  static fs::path InfDir(const std::string& model) { return RcFile(model).parent_path(); }

  // The model's folder holds its two files and nothing else.
  static void ExpectOnlyFuncAndRc(const std::string& model) {
    EXPECT_EQ(FolderNames(InfDir(model)),
              (std::vector<std::string>{FuncFile(model).filename().string(),
                                        RcFile(model).filename().string()}));
  }
};

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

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
  std::cout << "runs at once " << kRuns << ", rounds " << kRounds << ", failed runs "
            << nFailedRuns << ", lost changes " << nLostChanges << ", reader: " << counts.nReads
            << " reads, " << counts.nMissing << " missing, " << counts.nPartial << " partial\n";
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

// ---------------------------------------------------------------------------
// Runs stopped at each step

// One system call of a traced run: its name, its number among the calls of
// that name (as strace's "when=" counts them) and the trace line.
struct TracedCall {
  std::string name;
  int nOrdinal = 0;
  std::string line;
};

// The calls that create, write, sync, rename, link, remove or change a file.
bool ChangesAFile(const TracedCall& call) {
  static const std::set<std::string> kChanging = {
      "write",     "pwrite64",  "writev",   "pwritev",         "pwritev2", "fsync",
      "fdatasync", "rename",    "renameat", "renameat2",       "link",     "linkat",
      "symlink",   "symlinkat", "unlink",   "unlinkat",        "rmdir",    "mkdir",
      "mkdirat",   "truncate",  "ftruncate", "fallocate",      "chmod",    "fchmod",
      "fchmodat",  "fchown",    "fchownat", "copy_file_range", "sendfile", "creat"};
  if (kChanging.contains(call.name)) return true;
  if (call.name == "open" || call.name == "openat" || call.name == "openat2") {
    return call.line.find("O_CREAT") != std::string::npos ||
           call.line.find("O_TRUNC") != std::string::npos;
  }
  return false;
}

// Parses an strace output file into its calls, numbered per name.
std::vector<TracedCall> ReadTrace(const fs::path& path) {
  std::vector<TracedCall> calls;
  std::map<std::string, int> counts;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const size_t nParen = line.find('(');
    if (nParen == 0 || nParen == std::string::npos) continue;
    const std::string name = line.substr(0, nParen);
    if (name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos) {
      continue;
    }
    calls.push_back({name, ++counts[name], line});
  }
  return calls;
}

class ToolStraceTest : public ToolRobustnessTest {
 protected:
  void SetUp() override {
    ToolRobustnessTest::SetUp();
    model_ = "e2e_crash_" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())
                 .substr(0, 10);
    strace_ = FindProgram("strace");
    if (strace_.empty()) GTEST_SKIP() << "strace is not installed; .ci/run installs it";
    // strace starts the tool by this name, so that it finds its model.
    tool_ = scratch_ / (kPrefix + model_);
    fs::create_symlink(kvtest::ToolBinary(), tool_);
  }

  void TearDown() override {
    // A run killed while writing the marker leaves its temporary file in the
    // marker folder, which no later run may remove.
    for (const std::string& name : FolderNames(MarkerFile(model_).parent_path())) {
      if (name.starts_with(MarkerFile(model_).filename().string() + ".tmp")) {
        fs::remove(MarkerFile(model_).parent_path() / name);
      }
    }
  }

  // The model's files as before each run, with an old marker.
  void Prepare() const {
    Install(model_, kFuncText, RcText(model_));
    kvtest::WriteFile(MarkerFile(model_), "previous");
  }

  // Runs the tool under strace with `straceArgs` before the command.
  kvtest::SpawnResult Strace(const std::vector<std::string>& straceArgs) const {
    kvtest::SpawnOptions options;
    options.workDir = scratch_;
    return kvtest::SpawnTraced(strace_, straceArgs, tool_, kArgs, options);
  }

  // A normal run's calls, traced.
  std::vector<TracedCall> TraceNormalRun() const {
    Prepare();
    const fs::path trace = scratch_ / "trace.txt";
    const kvtest::SpawnResult result = Strace({"-o", trace.string(), "-e", "trace=%file,%desc"});
    EXPECT_EQ(result.nExitStatus, 0) << result.err;
    EXPECT_EQ(kvtest::ReadFile(RcFile(model_)), NewRc());
    return ReadTrace(trace);
  }

  // Delivers `nSignal` on entry to the given call: with SIGKILL the run
  // stops just before that call takes effect.
  kvtest::SpawnResult RunWithSignalAt(const TracedCall& call, int nSignal) const {
    return Strace({"-o", "/dev/null", "-e",
                   "inject=" + call.name + ":signal=" + std::to_string(nSignal) +
                       ":when=" + std::to_string(call.nOrdinal)});
  }

  std::string NewRc() const { return WithLine(CanonicalRc(model_), "Media", "Plain"); }

  static inline const std::vector<std::string> kArgs{"-md", "Plain"};
  std::string model_;
  fs::path strace_;
  fs::path tool_;
};

TEST_F(ToolStraceTest, KillAtAnyFileChangeLeavesAWholeRcFile) {
  std::vector<TracedCall> points;
  for (const TracedCall& call : TraceNormalRun()) {
    if (ChangesAFile(call)) points.push_back(call);
  }
  ASSERT_FALSE(points.empty()) << "the trace shows no file-changing call";

  std::ostringstream table;
  for (const TracedCall& point : points) {
    SCOPED_TRACE(point.line);
    Prepare();
    const kvtest::SpawnResult killed = RunWithSignalAt(point, SIGKILL);
    EXPECT_EQ(killed.nExitStatus, 128 + SIGKILL) << killed.err;
    // The rc path names the old or the new file, complete; the marker the
    // old or the new content.
    const std::string rcAfterKill = kvtest::ReadFile(RcFile(model_));
    const bool bOld = rcAfterKill == RcText(model_);
    EXPECT_TRUE(bOld || rcAfterKill == NewRc()) << rcAfterKill;
    const std::string marker = kvtest::ReadFile(MarkerFile(model_));
    EXPECT_TRUE(marker == "previous" || marker == RcFile(model_).string()) << marker;

    // The next run goes through and clears what the killed one left.
    const kvtest::SpawnResult next = Run(kPrefix + model_, kArgs);
    EXPECT_EQ(next.nExitStatus, 0) << next.err;
    EXPECT_EQ(kvtest::ReadFile(RcFile(model_)), NewRc());
    EXPECT_EQ(kvtest::ReadFile(MarkerFile(model_)), RcFile(model_).string());
    ExpectOnlyFuncAndRc(model_);
    // The folders are left out of the table's lines.
    std::string shown = kvtest::ReplaceAll(point.line, InfDir(model_).string() + "/", "");
    shown = kvtest::ReplaceAll(shown, MarkerFile(model_).parent_path().string() + "/", "");
    table << point.name << " #" << point.nOrdinal << ": " << shown.substr(0, 90) << "\n    rc: " << (bOld ? "old" : "new")
          << ", marker: " << (marker == "previous" ? "old" : "new")
          << ", next run: " << next.nExitStatus << "\n";
  }
  std::cout << table.str();
}

// The points of a traced run from the marker's temporary file to the
// rename of the new rc file: the creation of the marker's temporary file
// and its write, the new rc file's write and sync (the first after the
// backup link) and its rename. The trace names files relative to the
// folder descriptors.
std::vector<TracedCall> ChangePoints(const std::vector<TracedCall>& calls,
                                     const std::string& markerTemp, const std::string& rcName) {
  std::vector<TracedCall> points;
  bool bMarkerCreated = false;
  bool bBackupMade = false;
  bool bRcWritten = false;
  for (const TracedCall& call : calls) {
    if (call.name.starts_with("open") && call.line.find(markerTemp) != std::string::npos &&
        call.line.find("O_CREAT") != std::string::npos) {
      points.push_back(call);
      bMarkerCreated = true;
    } else if (bMarkerCreated && call.name == "write") {
      points.push_back(call);
      bMarkerCreated = false;
    } else if (call.name.starts_with("link") &&
               call.line.find('"' + rcName + ".old\"") != std::string::npos) {
      bBackupMade = true;
    } else if (bBackupMade && !bRcWritten && call.name == "write") {
      points.push_back(call);
      bRcWritten = true;
    } else if (bBackupMade && (call.name == "fsync" || call.name == "fdatasync")) {
      points.push_back(call);
      bBackupMade = false;
    } else if (call.name.starts_with("rename") &&
               call.line.find('"' + rcName + ".tmp") != std::string::npos) {
      points.push_back(call);
    }
  }
  return points;
}

// Every asynchronous signal whose default action ends the process: the
// real-time ones by number, the two the C library keeps for itself first.
std::vector<int> AsynchronousEndingSignals() {
  std::vector<int> signals = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGPIPE, SIGUSR1, SIGUSR2,
                              SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};
#ifdef SIGSTKFLT
  signals.push_back(SIGSTKFLT);
#endif
  for (const int nRealTime : {32, 33, 34, 48, NSIG - 1}) signals.push_back(nRealTime);
  return signals;
}

TEST_F(ToolStraceTest, HeldSignalsEndTheRunOnlyAfterItsWork) {
  const std::string markerTemp = MarkerFile(model_).filename().string() + ".tmp";
  const std::vector<TracedCall> points =
      ChangePoints(TraceNormalRun(), markerTemp, RcFile(model_).filename().string());
  ASSERT_EQ(points.size(), 5u) << "the trace lacks the marker's or the rc file's calls";

  // Whether the run left the rc file new and whole, the marker in place and
  // nothing beside either.
  const auto leftWhole = [&] {
    const bool bWhole = kvtest::ReadFile(RcFile(model_)) == NewRc() &&
                        kvtest::ReadFile(MarkerFile(model_)) == RcFile(model_).string();
    EXPECT_TRUE(bWhole);
    ExpectOnlyFuncAndRc(model_);
    bool bMarkerTempLeft = false;
    for (const std::string& name : FolderNames(MarkerFile(model_).parent_path())) {
      bMarkerTempLeft = bMarkerTempLeft || name.starts_with(markerTemp);
    }
    EXPECT_FALSE(bMarkerTempLeft) << "a marker temporary file was left behind";
    return bWhole && !bMarkerTempLeft && FolderNames(InfDir(model_)).size() == 2;
  };
  std::ostringstream table;
  for (const int nSignal : AsynchronousEndingSignals()) {
    if (kvtest::IsIgnoredHere(nSignal)) {
      table << nSignal << ": skipped, ignored since this test started\n";
      continue;
    }
    int nWhole = 0;
    for (const TracedCall& point : points) {
      SCOPED_TRACE(std::to_string(nSignal) + " at " + point.line);
      Prepare();
      const kvtest::SpawnResult result = RunWithSignalAt(point, nSignal);
      EXPECT_EQ(result.nExitStatus, 128 + nSignal);
      EXPECT_EQ(result.err, "");
      nWhole += leftWhole() ? 1 : 0;
    }
    const char* pszName = ::sigabbrev_np(nSignal);
    table << (pszName != nullptr ? pszName : "RT") << " (" << nSignal << "): " << nWhole << " of "
          << points.size() << " points ended after the work, nothing left\n";
  }
  std::cout << table.str();
}

TEST_F(ToolStraceTest, FailedFolderSyncPutsTheOldFileBack) {
  // The new file is renamed over the rc name, then the folder's sync fails
  // (EIO): the rename may not survive a power loss and the run reports
  // status 1, so the backup goes back under the rc name and the rc file is
  // as it was. A copied backup (the link refused) first gets the old
  // file's bits, which a copy made 0600 lacks.
  const std::string rcName = RcFile(model_).filename().string();
  for (const bool bCopied : {false, true}) {
    SCOPED_TRACE(bCopied ? "copied backup" : "linked backup");
    const std::vector<std::string> refuseLink =
        bCopied ? std::vector<std::string>{"-e", "inject=linkat:error=EMLINK"}
                : std::vector<std::string>{};
    // The folder's sync: the first after the rename of the new file.
    Prepare();
    fs::permissions(RcFile(model_), fs::perms(0664));
    const fs::path trace = scratch_ / "trace.txt";
    std::vector<std::string> traceArgs = {"-o", trace.string(), "-e", "trace=%file,%desc"};
    traceArgs.insert(traceArgs.end(), refuseLink.begin(), refuseLink.end());
    ASSERT_EQ(Strace(traceArgs).nExitStatus, 0);
    int nFolderSync = 0;
    bool bRenamed = false;
    for (const TracedCall& call : ReadTrace(trace)) {
      if (call.name.starts_with("rename") && call.line.find('"' + rcName + ".tmp") != std::string::npos) {
        bRenamed = true;
      } else if (bRenamed && call.name == "fsync" && nFolderSync == 0) {
        nFolderSync = call.nOrdinal;
      }
    }
    ASSERT_GT(nFolderSync, 0) << "no sync after the rename";

    Prepare();
    fs::permissions(RcFile(model_), fs::perms(0664));
    std::vector<std::string> failArgs = {"-o", "/dev/null", "-e",
                                         "inject=fsync:error=EIO:when=" + std::to_string(nFolderSync)};
    failArgs.insert(failArgs.end(), refuseLink.begin(), refuseLink.end());
    const kvtest::SpawnResult result = Strace(failArgs);
    EXPECT_EQ(result.nExitStatus, 1);
    EXPECT_EQ(result.err, "Error: " + RcFile(model_).string() + " :cannot open file !!\n");
    EXPECT_EQ(kvtest::ReadFile(RcFile(model_)), RcText(model_));
    EXPECT_EQ(fs::status(RcFile(model_)).permissions(), fs::perms(0664));
    ExpectOnlyFuncAndRc(model_);
  }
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

// ---------------------------------------------------------------------------
// Runs of other users

// The first folder from `path` up that others may not enter; empty if none.
fs::path FolderClosedToOthers(const fs::path& path) {
  for (fs::path dir = path; !dir.empty(); dir = dir.parent_path()) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return dir;
    if (dir == dir.parent_path()) break;
  }
  return {};
}

class ToolUsersTest : public ToolRobustnessTest {
 protected:
  void SetUp() override {
    ToolRobustnessTest::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to create users";
    fs::create_directories(kvtest::PrintersDir());
    for (const fs::path& path : {kvtest::PrintersDir(), kvtest::TestRoot() / "var/tmp",
                                 kvtest::ToolBinary().parent_path()}) {
      const fs::path closed = FolderClosedToOthers(path);
      if (!closed.empty()) GTEST_SKIP() << "other users cannot enter " << closed;
    }
    if (FindProgram("useradd").empty() || FindProgram("userdel").empty()) {
      GTEST_SKIP() << "useradd/userdel are not installed";
    }
    // As in /var/tmp: everyone may create, only owners may replace.
    fs::permissions(kvtest::TestRoot() / "var/tmp", fs::perms::all | fs::perms::sticky_bit);
  }

  // A model folder that every user may write to.
  static void InstallShared(const std::string& model) {
    Install(model, kFuncText, RcText(model));
    fs::permissions(kvtest::PrintersDir() / model, fs::perms::all);
    fs::permissions(InfDir(model), fs::perms::all);
    const fs::perms readable = fs::perms::owner_read | fs::perms::owner_write |
                               fs::perms::group_read | fs::perms::others_read;
    fs::permissions(FuncFile(model), readable);
    fs::permissions(RcFile(model), readable);
  }

  // Names unique to this process, so that parallel tests never share one.
  const std::string userSuffix_ = std::to_string(::getpid());
};

// Everything about the entries of `dir` that a run could change.
std::vector<std::string> FolderFacts(const fs::path& dir) {
  std::vector<std::string> facts;
  for (const std::string& name : FolderNames(dir)) {
    struct stat st {};
    if (::lstat((dir / name).c_str(), &st) != 0) continue;
    std::ostringstream fact;
    fact << name << " ino " << st.st_ino << " mode " << std::oct << st.st_mode << std::dec
         << " uid " << st.st_uid << " gid " << st.st_gid << " bytes " << kvtest::ReadFile(dir / name);
    facts.push_back(fact.str());
  }
  return facts;
}

TEST_F(ToolUsersTest, FolderSwapNeverRedirectsTheRewrite) {
  const TemporaryUser user("kvts" + userSuffix_);
  ASSERT_TRUE(user.Valid());
  const std::string model = "e2e_users_swap";
  Install(model, kFuncText, "");
  // A folder only root may enter, whose rc file the tool would refuse
  // (code 5): a run that opens it stops before writing anything there.
  const fs::path rootOnly = scratch_ / "root_only";
  fs::create_directory(rootOnly);
  fs::permissions(rootOnly, fs::perms::owner_all);
  kvtest::WriteFile(rootOnly / "rc", "Media=Plain\n[root]\n");
  fs::permissions(rootOnly / "rc", fs::perms::owner_read | fs::perms::owner_write);
  // The user's own folder, with a valid rc file and the link it swaps.
  const fs::path own = scratch_ / "own";
  fs::create_directory(own);
  kvtest::WriteFile(own / "rc", RcText("queue"));
  fs::create_symlink(".", own / "sub");
  for (const fs::path& path : {own, own / "rc"}) {
    ASSERT_EQ(::lchown(path.c_str(), static_cast<uid_t>(user.Uid()), static_cast<gid_t>(-1)), 0);
  }
  ASSERT_EQ(::lchown((own / "sub").c_str(), static_cast<uid_t>(user.Uid()), static_cast<gid_t>(-1)),
            0);
  const std::vector<std::string> before = FolderFacts(rootOnly);

  // The user swaps "sub" between its own folder and the root-only one as
  // fast as it can, each swap a single rename.
  const std::string next = (own / "s1").string();
  const std::string sub = (own / "sub").string();
  const std::string targets[2] = {rootOnly.string(), "."};
  const kvtest::SpawnOptions as = user.As();
  const pid_t swapper = ::fork();
  ASSERT_GE(swapper, 0);
  if (swapper == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(as.nGid)) != 0 ||
        ::setuid(static_cast<uid_t>(as.nUid)) != 0) {
      _exit(126);
    }
    // A failed step only skips one swap; the loop ends when it is killed.
    for (unsigned n = 0;; ++n) {
      static_cast<void>(::unlink(next.c_str()));
      if (::symlink(targets[n % 2].c_str(), next.c_str()) == 0) {
        static_cast<void>(::rename(next.c_str(), sub.c_str()));
      }
    }
  }
  int nRewritten = 0;
  int nRefused = 0;
  for (int i = 0; i < 200; ++i) {
    const kvtest::SpawnResult result =
        Run(kPrefix + model, {"-rcfile", (own / "sub" / "rc").string(), "-md", "Plain"});
    if (result.nExitStatus == 0) ++nRewritten;
    if (result.nExitStatus == 5) ++nRefused;
    if (FolderFacts(rootOnly) != before) {
      ADD_FAILURE() << "the root-only folder changed after run " << i + 1;
      break;
    }
  }
  ::kill(swapper, SIGKILL);
  ::waitpid(swapper, nullptr, 0);
  EXPECT_EQ(FolderFacts(rootOnly), before);
  EXPECT_EQ(kvtest::ReadFile(rootOnly / "rc"), "Media=Plain\n[root]\n");
  std::cout << "runs through the swapped link: " << nRewritten << " rewrote the user's file, "
            << nRefused << " met the root-only file and stopped\n";
}

TEST_F(ToolUsersTest, AnotherUsersMarkerIsRewrittenInPlace) {
  const TemporaryUser userA("kvta" + userSuffix_);
  const TemporaryUser userB("kvtb" + userSuffix_);
  ASSERT_TRUE(userA.Valid() && userB.Valid());
  SysctlSetting protectedRegular("/proc/sys/fs/protected_regular");
  int nRowsRun = 0;
  // With protected_regular, B may not even open A's marker with O_CREAT.
  for (const std::string value : {"0", "1"}) {
    SCOPED_TRACE("fs.protected_regular=" + value);
    if (!protectedRegular.Set(value)) {
      std::cout << "row skipped: cannot set fs.protected_regular to " << value << "\n";
      continue;
    }
    ++nRowsRun;
    const std::string model = "e2e_users_marker" + value;
    InstallShared(model);
    const fs::path rcB = InfDir(model) / "b.rc";
    kvtest::WriteFile(rcB, RcText("queue_b"));

    kvtest::SpawnResult result = Run(kPrefix + model, {"-md", "Plain"}, userA.As());
    ASSERT_EQ(result.nExitStatus, 0) << result.err;
    struct stat before {};
    ASSERT_EQ(::lstat(MarkerFile(model).c_str(), &before), 0);
    EXPECT_EQ(static_cast<int>(before.st_uid), userA.Uid());
    EXPECT_EQ(kvtest::ReadFile(MarkerFile(model)), RcFile(model).string());

    result = Run(kPrefix + model, {"-rcfile", rcB.string(), "-md", "Plain"}, userB.As());
    EXPECT_EQ(result.nExitStatus, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(kvtest::ReadFile(rcB), WithLine(CanonicalRc("queue_b"), "Media", "Plain"));
    struct stat after {};
    ASSERT_EQ(::lstat(MarkerFile(model).c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(static_cast<int>(after.st_uid), userA.Uid());
    EXPECT_EQ(after.st_mode & 07777, 0777u);
    EXPECT_EQ(kvtest::ReadFile(MarkerFile(model)), rcB.string());
    fs::remove(MarkerFile(model));
  }
  if (nRowsRun == 0) GTEST_SKIP() << "fs.protected_regular can be set to neither value";
}

TEST_F(ToolUsersTest, ModesAndOwnerCarryOverWithoutWriteForOthers) {
  const TemporaryUser owner("kvto" + userSuffix_);
  ASSERT_TRUE(owner.Valid());
  const std::string model = "e2e_users_modes";
  Install(model, kFuncText, "");
  const auto uid = static_cast<uid_t>(owner.Uid());
  const auto gid = static_cast<gid_t>(owner.Gid());
  static const struct {
    const char* name;
    mode_t nOld;
    bool bOwned;   // the file belongs to the other user, not to root
    bool bLinked;  // the rc path is a symbolic link to the file
    mode_t nNew;
  } cases[] = {
      {"m666", 0666, false, false, 0664}, {"m664", 0664, false, false, 0664},
      {"m644", 0644, false, false, 0644}, {"m640", 0640, false, false, 0640},
      {"m600", 0600, false, false, 0600}, {"owned", 0660, true, false, 0660},
      {"linked", 0640, true, true, 0640},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path rc = scratch_ / (std::string(c.name) + ".rc");
    const fs::path file = c.bLinked ? scratch_ / (std::string(c.name) + ".target") : rc;
    kvtest::WriteFile(file, RcText("queue"));
    ASSERT_EQ(::chmod(file.c_str(), c.nOld), 0);
    if (c.bOwned) {
      ASSERT_EQ(::chown(file.c_str(), uid, gid), 0);
    }
    if (c.bLinked) fs::create_symlink(file.filename(), rc);

    const kvtest::SpawnResult result =
        Run(kPrefix + model, {"-rcfile", rc.string(), "-md", "Plain"});
    ASSERT_EQ(result.nExitStatus, 0) << result.err;
    struct stat st {};
    ASSERT_EQ(::lstat(rc.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, c.nNew);
    EXPECT_EQ(st.st_uid, c.bOwned ? uid : 0);
    EXPECT_EQ(st.st_gid, c.bOwned ? gid : ::getegid());
    EXPECT_EQ(kvtest::ReadFile(rc), WithLine(CanonicalRc("queue"), "Media", "Plain"));
  }
}

TEST_F(ToolUsersTest, WriteOnlyFolderIsEditedWithoutLock) {
  // The user may write and enter its folder but not list it: the folder
  // cannot be locked, listed or synced, and the edit still goes through.
  const TemporaryUser user("kvtw" + userSuffix_);
  ASSERT_TRUE(user.Valid());
  const std::string model = "e2e_users_0311";
  InstallShared(model);
  const fs::path dir = scratch_ / "write_only";
  fs::create_directory(dir);
  kvtest::WriteFile(dir / "rc", RcText("queue"));
  for (const fs::path& path : {dir, dir / "rc"}) {
    ASSERT_EQ(::chown(path.c_str(), static_cast<uid_t>(user.Uid()), static_cast<gid_t>(user.Gid())),
              0);
  }
  ASSERT_EQ(::chmod(dir.c_str(), 0311), 0);

  const kvtest::SpawnResult result =
      Run(kPrefix + model, {"-rcfile", (dir / "rc").string(), "-md", "Plain"}, user.As());
  EXPECT_EQ(result.nExitStatus, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(kvtest::ReadFile(dir / "rc"), WithLine(CanonicalRc("queue"), "Media", "Plain"));
  EXPECT_EQ(FolderNames(dir), std::vector<std::string>{"rc"});
  fs::remove(MarkerFile(model));
}

// Whether process `nPid` has `path` open.
bool HasOpen(int nPid, const fs::path& path) {
  if (nPid <= 0) return false;
  // The process may end meanwhile: no step may throw.
  std::error_code error;
  fs::directory_iterator fd("/proc/" + std::to_string(nPid) + "/fd", error);
  for (; !error && fd != fs::directory_iterator(); fd.increment(error)) {
    if (fs::read_symlink(fd->path(), error) == path) return true;
  }
  return false;
}

TEST_F(ToolUsersTest, SignalEndsAWaitForTheMarkersLock) {
  // Another user's marker, rewritten in place under its lock: while the run
  // waits for that lock nothing is half-written, so Ctrl-C ends it at once.
  const TemporaryUser userA("kvtx" + userSuffix_);
  const TemporaryUser userB("kvty" + userSuffix_);
  ASSERT_TRUE(userA.Valid() && userB.Valid());
  const std::string model = "e2e_users_wait";
  InstallShared(model);
  kvtest::SpawnResult result = Run(kPrefix + model, {"-md", "Plain"}, userA.As());
  ASSERT_EQ(result.nExitStatus, 0) << result.err;
  const UniqueFd marker(::open(MarkerFile(model).c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(marker.Valid());
  ASSERT_EQ(::flock(marker.Get(), LOCK_EX | LOCK_NB), 0);

  const fs::path rcB = InfDir(model) / "b.rc";
  kvtest::WriteFile(rcB, RcText("queue_b"));
  fs::permissions(rcB, fs::perms::all);
  std::atomic<int> nPid{0};
  kvtest::SpawnOptions options = userB.As();
  options.pPid = &nPid;
  const Clock::time_point start = Clock::now();
  const fs::path markerPath = MarkerFile(model);
  std::thread interrupter([&nPid, &markerPath] {
    // Once the run holds the marker open it is waiting for its lock.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(8);
    while (Clock::now() < deadline && !HasOpen(nPid.load(), markerPath)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (nPid.load() > 0) ::kill(nPid.load(), SIGINT);
  });
  result = Run(kPrefix + model, {"-rcfile", rcB.string(), "-md", "Plain"}, options);
  interrupter.join();
  EXPECT_EQ(result.nExitStatus, 128 + SIGINT);
  EXPECT_LT(SecondsSince(start), 5.0);
  EXPECT_EQ(kvtest::ReadFile(MarkerFile(model)), RcFile(model).string());
  EXPECT_EQ(kvtest::ReadFile(rcB), RcText("queue_b"));
  fs::remove(MarkerFile(model));
}

TEST_F(ToolUsersTest, BackupIsCopiedWhereTheLinkIsRefused) {
  const TemporaryUser userA("kvtc" + userSuffix_);
  const TemporaryUser userB("kvtd" + userSuffix_);
  ASSERT_TRUE(userA.Valid() && userB.Valid());
  SysctlSetting protectedHardlinks("/proc/sys/fs/protected_hardlinks");
  if (!protectedHardlinks.Set("1")) GTEST_SKIP() << "cannot set fs.protected_hardlinks to 1";

  const std::string model = "e2e_users_copy";
  InstallShared(model);
  ASSERT_EQ(::chown(RcFile(model).c_str(), static_cast<uid_t>(userA.Uid()), static_cast<gid_t>(-1)),
            0);
  // The kernel refuses B a link to A's file, which B may not write.
  const fs::path probe = InfDir(model) / "probe";
  const kvtest::SpawnResult probeLink =
      kvtest::Spawn(FindProgram("ln"), {"ln", RcFile(model).string(), probe.string()}, userB.As());
  ASSERT_NE(probeLink.nExitStatus, 0) << "the link was allowed; the copy is not needed here";

  const kvtest::SpawnResult result = Run(kPrefix + model, {"-md", "Plain"}, userB.As());
  EXPECT_EQ(result.nExitStatus, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(kvtest::ReadFile(RcFile(model)), WithLine(CanonicalRc(model), "Media", "Plain"));
  ExpectOnlyFuncAndRc(model);
  fs::remove(MarkerFile(model));
}

}  // namespace
