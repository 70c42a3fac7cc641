// End-to-end tests of runs of other users: folders swapped, markers of
// others, modes and owners, folders that may be written but not read,
// signals while waiting, and backups where a link is refused.

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "end_to_end/robustness_fixture.h"
#include "os/handles.h"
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
using kvtest::ToolRobustnessTest;
using kvtest::WithLine;
using Clock = std::chrono::steady_clock;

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
         << " uid " << st.st_uid << " gid " << st.st_gid << " bytes "
         << kvtest::ReadFile(dir / name);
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
