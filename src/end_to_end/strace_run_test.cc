// End-to-end tests of runs stopped, signalled or failed at each of their
// file changes, by strace's injection.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "end_to_end/robustness_fixture.h"
#include "testing/golden.h"
#include "testing/scratch_dir.h"
#include "testing/spawn.h"
#include "testing/temporary_user.h"
#include "testing/tool_fixture.h"

namespace fs = std::filesystem;

namespace {

using kvtest::CanonicalRc;
using kvtest::FindProgram;
using kvtest::FolderNames;
using kvtest::kFuncText;
using kvtest::kPrefix;
using kvtest::MarkerFile;
using kvtest::RcFile;
using kvtest::RcText;
using kvtest::ToolRobustnessTest;
using kvtest::WithLine;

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
      "write",     "pwrite64",  "writev",    "pwritev",         "pwritev2", "fsync",
      "fdatasync", "rename",    "renameat",  "renameat2",       "link",     "linkat",
      "symlink",   "symlinkat", "unlink",    "unlinkat",        "rmdir",    "mkdir",
      "mkdirat",   "truncate",  "ftruncate", "fallocate",       "chmod",    "fchmod",
      "fchmodat",  "fchown",    "fchownat",  "copy_file_range", "sendfile", "creat"};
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
    model_ =
        "e2e_crash_" +
        std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()).substr(0, 10);
    strace_ = FindProgram("strace");
    if (strace_.empty()) GTEST_SKIP() << "strace is not installed; .ci/run installs it";
    // strace starts the tool by this name, so that it finds its model.
    tool_ = scratch_ / (kPrefix + model_);
    fs::create_symlink(kvtest::ToolBinary(), tool_);
  }

  void TearDown() override {
    // A run killed while writing the marker leaves its temporary file in the
    // marker folder; the model's next run would remove it, but the last
    // killed run has none after it.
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
    table << point.name << " #" << point.nOrdinal << ": " << shown.substr(0, 90)
          << "\n    rc: " << (bOld ? "old" : "new")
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
      if (call.name.starts_with("rename") &&
          call.line.find('"' + rcName + ".tmp") != std::string::npos) {
        bRenamed = true;
      } else if (bRenamed && call.name == "fsync" && nFolderSync == 0) {
        nFolderSync = call.nOrdinal;
      }
    }
    ASSERT_GT(nFolderSync, 0) << "no sync after the rename";

    Prepare();
    fs::permissions(RcFile(model_), fs::perms(0664));
    std::vector<std::string> failArgs = {"-o", "/dev/null", "-e",
                                         "inject=fsync:error=EIO:when=" +
                                             std::to_string(nFolderSync)};
    failArgs.insert(failArgs.end(), refuseLink.begin(), refuseLink.end());
    const kvtest::SpawnResult result = Strace(failArgs);
    EXPECT_EQ(result.nExitStatus, 1);
    EXPECT_EQ(result.err, "Error: " + RcFile(model_).string() + " :cannot open file !!\n");
    EXPECT_EQ(kvtest::ReadFile(RcFile(model_)), RcText(model_));
    EXPECT_EQ(fs::status(RcFile(model_)).permissions(), fs::perms(0664));
    ExpectOnlyFuncAndRc(model_);
  }
}

TEST_F(ToolStraceTest, MarkerWhoseTemporaryFileVanishesIsMadeOnceMore) {
  // Another run's clean-up may take the marker's new file in the instant
  // before it is locked: its rename then finds no such name (ENOENT, here
  // injected), and a second new file is made. Should that fail too, the
  // run fails naming the marker and the old one stays.
  const struct {
    const char* pszWhen;
    int nStatus;
  } cases[] = {{"1", 0}, {"1..2", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszWhen);
    Prepare();
    const kvtest::SpawnResult result = Strace(
        {"-o", "/dev/null", "-e", std::string("inject=renameat:error=ENOENT:when=") + c.pszWhen});
    EXPECT_EQ(result.nExitStatus, c.nStatus);
    EXPECT_EQ(result.err,
              c.nStatus == 0 ? ""
                             : "Error: " + MarkerFile(model_).string() + " :cannot open file !!\n");
    EXPECT_EQ(kvtest::ReadFile(MarkerFile(model_)),
              c.nStatus == 0 ? RcFile(model_).string() : "previous");
    EXPECT_EQ(kvtest::ReadFile(RcFile(model_)), c.nStatus == 0 ? NewRc() : RcText(model_));
    for (const std::string& name : FolderNames(MarkerFile(model_).parent_path())) {
      EXPECT_FALSE(name.starts_with(MarkerFile(model_).filename().string() + ".tmp")) << name;
    }
  }
}

}  // namespace
