// End-to-end tests of what another user can plant on a run's path: a
// symbolic link at the rc name whose link the run may not make, a device
// behind a settings file's name, a file too large to be a settings file.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/golden.h"
#include "testing/scratch_dir.h"
#include "testing/spawn.h"
#include "testing/sysctl_setting.h"
#include "testing/temporary_user.h"
#include "testing/test_paths.h"
#include "testing/tool_fixture.h"
#include "testing/whole_file.h"

namespace fs = std::filesystem;

namespace {

using kvtest::CanonicalRc;
using kvtest::FindProgram;
using kvtest::kFuncText;
using kvtest::kPrefix;
using kvtest::MarkerFile;
using kvtest::RcText;
using kvtest::TemporaryUser;
using kvtest::WithLine;

using Clock = std::chrono::steady_clock;

class PlantedFilesTest : public kvtest::ToolRunTest {
 protected:
  void SetUp() override {
    ToolRunTest::SetUp();
    strace_ = FindProgram("strace");
  }

  // The test variant under the name of `model`, as a path strace can start.
  fs::path ToolFor(const std::string& model) const {
    fs::path tool = scratch_ / (kPrefix + model);
    if (!fs::exists(fs::symlink_status(tool))) fs::create_symlink(kvtest::ToolBinary(), tool);
    return tool;
  }

  // Runs `tool` with `args` under strace with `straceArgs` before it.
  kvtest::SpawnResult Strace(const std::vector<std::string>& straceArgs, const fs::path& tool,
                             const std::vector<std::string>& args,
                             kvtest::SpawnOptions options = {}) const {
    if (options.workDir.empty()) options.workDir = scratch_;
    return kvtest::SpawnTraced(strace_, straceArgs, tool, args, options);
  }

  fs::path strace_;
};

std::string Read(const fs::path& path) { return kvtest::ReadFile(path); }

// The content of `path`, empty while there is none.
std::string ReadIfThere(const fs::path& path) { return kvtest::ReadWholeFile(path).value_or(""); }

struct stat LinkStatus(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// ---------------------------------------------------------------------------
// The backup of an rc name that is another user's symbolic link

// How the run comes to copy rather than link.
enum class Refusal {
  kNone,               // the link is made (a link to the symbolic link itself)
  kInjectedLinkLimit,  // strace makes linkat fail with EMLINK
  kRealLinkLimit,      // the symbolic link already has the file system's most links
  kProtectedLinks,     // a print admin may not link another user's link
};

// One way a run meets a planted link at its rc name.
struct PlantedLinkRow {
  const char* name;
  Refusal refusal;
  bool bAdmin;     // runs as the print admin, not root
  bool bExchange;  // the link's folder is exchanged with another at linkat
};

// The owner's folder `q`: q/a/prog holds the text the run reads, q/b/prog
// other bytes, both 04755 and the owner's; q/rc links a/prog. A print
// admin may write the folder, as a model folder of a print-admin group.
void PlantLinkedRcFile(const fs::path& q, const TemporaryUser& owner, bool bAdminWrites,
                       const std::string& readText, const std::string& otherText) {
  for (const fs::path& dir : {q, q / "a", q / "b"}) fs::create_directory(dir);
  kvtest::WriteFile(q / "a/prog", readText);
  kvtest::WriteFile(q / "b/prog", otherText);
  fs::create_symlink("a/prog", q / "rc");
  for (const fs::path& path : {q, q / "a", q / "b", q / "a/prog", q / "b/prog", q / "rc"}) {
    EXPECT_EQ(::lchown(path.c_str(), static_cast<uid_t>(owner.Uid()),
                       static_cast<gid_t>(owner.Gid())),
              0);
  }
  EXPECT_EQ(::chmod((q / "a/prog").c_str(), 04755), 0);
  EXPECT_EQ(::chmod((q / "b/prog").c_str(), 04755), 0);
  EXPECT_EQ(::chmod(q.c_str(), bAdminWrites ? 0777 : 0755), 0);
}

// Links `name` from `links` until the file system refuses another link;
// false when it never does (no link limit).
bool FillLinkCount(const fs::path& name, const fs::path& links) {
  fs::create_directory(links);
  for (int nLinks = 0; nLinks < 70'000; ++nLinks) {
    if (::link(name.c_str(), (links / std::to_string(nLinks)).c_str()) != 0) return errno == EMLINK;
  }
  return false;
}

// strace's arguments for `row`: the backup's removal fails, so that the
// backup stays to be looked at; it is the run's last unlinkat, its second
// where the link the run made first had to go. The link refused, where
// asked, and held for two seconds where the folder is exchanged meanwhile.
std::vector<std::string> StraceArgsFor(const PlantedLinkRow& row) {
  const std::string removal = row.refusal == Refusal::kNone ? "2" : "1";
  std::vector<std::string> args = {"-o", "/dev/null", "-e",
                                   "inject=unlinkat:error=EACCES:when=" + removal};
  if (row.refusal == Refusal::kInjectedLinkLimit) {
    args.insert(args.end(), {"-e", std::string("inject=linkat:error=EMLINK") +
                                       (row.bExchange ? ":delay_enter=2000000" : "")});
  }
  return args;
}

// Exchanges q/a and q/b once the marker is written, which happens after
// the read and right before the backup's link: the exchange falls between
// the read and the copy.
void ExchangeAfterTheRead(const fs::path& marker, const fs::path& q) {
  const Clock::time_point start = Clock::now();
  while (ReadIfThere(marker) != (q / "rc").string() &&
         Clock::now() - start < std::chrono::seconds(10)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(::renameat2(AT_FDCWD, (q / "a").c_str(), AT_FDCWD, (q / "b").c_str(), RENAME_EXCHANGE),
            0);
}

// Checks the backup left at q/rc.old: regular, 0600, the runner's, one
// link, the bytes read. One line for the test's table.
std::string CheckBackup(const fs::path& backup, uid_t nRunner, const std::string& readText) {
  const struct stat st = LinkStatus(backup);
  const std::string bytes = ReadIfThere(backup);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << std::oct << st.st_mode;
  EXPECT_EQ(st.st_mode & 07777, 0600u) << std::oct << st.st_mode;
  EXPECT_EQ(st.st_nlink, 1u);
  EXPECT_EQ(st.st_uid, nRunner);
  EXPECT_EQ(bytes, readText);
  const bool bSafe = S_ISREG(st.st_mode) && (st.st_mode & 07777) == 0600 && st.st_nlink == 1 &&
                     st.st_uid == nRunner && bytes == readText;
  std::ostringstream line;
  line << "backup mode " << std::oct << (st.st_mode & 07777) << std::dec << " uid " << st.st_uid
       << ", " << (bytes == readText ? "the bytes read" : "OTHER BYTES") << " -> "
       << (bSafe ? "safe" : "UNSAFE");
  return line.str();
}

TEST_F(PlantedFilesTest, BackupOfALinkedRcFileHoldsOnlyWhatWasRead) {
  // A user who owns the folder of an rc file that root (or a print admin)
  // edits makes the rc name a symbolic link to the user's own set-user-ID
  // program, whose text is a valid rc file. Whatever happens to the link
  // and the folders it leads through after the read, the backup is a copy
  // of what the run read: regular, mode 0600, the runner's, one link. The
  // backup is kept for inspection: its removal fails (EACCES), and the run
  // keeps its result.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to create users";
  if (strace_.empty()) GTEST_SKIP() << "strace is not installed; .ci/run installs it";
  if (FindProgram("useradd").empty()) GTEST_SKIP() << "useradd is not installed";
  const std::string suffix = std::to_string(::getpid());
  const TemporaryUser owner("kvpo" + suffix);
  const TemporaryUser admin("kvpa" + suffix);
  ASSERT_TRUE(owner.Valid() && admin.Valid());
  kvtest::SysctlSetting protectedHardlinks("/proc/sys/fs/protected_hardlinks");
  if (!protectedHardlinks.Set("1")) GTEST_SKIP() << "cannot set fs.protected_hardlinks to 1";
  for (fs::path dir = scratch_; dir != dir.parent_path(); dir = dir.parent_path()) {
    if ((LinkStatus(dir).st_mode & S_IXOTH) == 0) GTEST_SKIP() << "others cannot enter " << dir;
  }
  // As in /var/tmp: everyone may create, only owners may replace.
  fs::permissions(kvtest::TestRoot() / "var/tmp", fs::perms::all | fs::perms::sticky_bit);

  static const PlantedLinkRow rows[] = {
      {"link_made", Refusal::kNone, false, false},
      {"link_limit", Refusal::kInjectedLinkLimit, false, false},
      {"link_limit_exchanged", Refusal::kInjectedLinkLimit, false, true},
      {"real_link_limit", Refusal::kRealLinkLimit, false, false},
      {"admin_protected", Refusal::kProtectedLinks, true, false},
  };
  const std::string model = "planted_backup";
  Install(model, kFuncText, RcText(model));
  const fs::path tool = ToolFor(model);
  const std::string readText = RcText("queue");
  const std::string otherText = "#!/bin/sh\nexec /bin/sh -p\n";
  std::ostringstream table;
  for (const PlantedLinkRow& row : rows) {
    SCOPED_TRACE(row.name);
    const fs::path q = scratch_ / row.name;
    PlantLinkedRcFile(q, owner, row.bAdmin, readText, otherText);
    const fs::path links = scratch_ / (std::string(row.name) + "_links");
    if (row.refusal == Refusal::kRealLinkLimit && !FillLinkCount(q / "rc", links)) {
      std::cout << "row " << row.name << " skipped: this file system has no link limit\n";
      fs::remove_all(links);
      fs::remove_all(q);
      continue;
    }
    kvtest::SpawnOptions options = row.bAdmin ? admin.As() : kvtest::SpawnOptions{};
    options.workDir = scratch_;
    // The runner makes the marker afresh: replacing another user's marker
    // takes calls of its own.
    fs::remove(MarkerFile(model));
    kvtest::SpawnResult result;
    std::thread run([&] {
      result = Strace(StraceArgsFor(row), tool, {"-rcfile", (q / "rc").string(), "-md", "Plain"},
                      options);
    });
    if (row.bExchange) ExchangeAfterTheRead(MarkerFile(model), q);
    run.join();

    EXPECT_EQ(result.nExitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(Read(q / "rc"), WithLine(CanonicalRc("queue"), "Media", "Plain"));
    const uid_t nRunner = row.bAdmin ? static_cast<uid_t>(admin.Uid()) : 0;
    table << row.name << ": status " << result.nExitStatus << ", "
          << CheckBackup(q / "rc.old", nRunner, readText) << "\n";
    // The owner's files are as they were (exchanged, where they were).
    EXPECT_EQ(Read(q / (row.bExchange ? "b/prog" : "a/prog")), readText);
    EXPECT_EQ(Read(q / (row.bExchange ? "a/prog" : "b/prog")), otherText);
    fs::remove_all(links);
    fs::remove_all(q);
  }
  fs::remove(MarkerFile(model));
  std::cout << table.str();
}

// ---------------------------------------------------------------------------
// Devices and the kernel's files behind a settings file's name

TEST_F(PlantedFilesTest, NoDeviceIsOpenedAndKernelFilesAreRefused) {
  // Each name is a symbolic link: to a character device, or to a regular
  // file of procfs, whose reading would consume what it holds. strace -y
  // shows what each descriptor opened: the device may be reached only by a
  // handle that opens nothing (O_PATH).
  if (strace_.empty()) GTEST_SKIP() << "strace is not installed; .ci/run installs it";
  static const struct {
    const char* name;
    const char* target;
  } targets[] = {
      {"zero", "/dev/zero"},
      {"proc", "/proc/self/status"},
  };
  for (const auto& target : targets) {
    SCOPED_TRACE(target.name);
    const std::string model = std::string("planted_dev_") + target.name;
    Install(model, kFuncText, RcText(model));
    const fs::path tool = ToolFor(model);
    const fs::path link = scratch_ / (std::string(target.name) + ".rc");
    fs::create_symlink(target.target, link);
    // A model whose function list is the link.
    const std::string funcModel = model + "_func";
    Install(funcModel, "", RcText(funcModel));
    fs::create_symlink(target.target, kvtest::FuncFile(funcModel));
    const fs::path funcTool = ToolFor(funcModel);

    static const struct {
      const char* name;
      bool bFuncList;  // the link is the function list, not the rc file
      std::vector<std::string> args;
    } runs[] = {
        {"rewrite", false, {"-rcfile", "LINK", "-md", "Plain"}},
        {"show", false, {"--show", "-rcfile", "LINK"}},
        {"dry-run", false, {"--dry-run", "-rcfile", "LINK"}},
        {"complete", false, {"-rcfile", "LINK", "--complete", "-md"}},
        {"listing", true, {}},
        {"rewrite", true, {"-md", "Plain"}},
    };
    for (const auto& run : runs) {
      SCOPED_TRACE(std::string(run.name) + (run.bFuncList ? " (function list)" : " (rc file)"));
      std::vector<std::string> args = run.args;
      for (std::string& arg : args) {
        if (arg == "LINK") arg = link.string();
      }
      const fs::path trace = scratch_ / "trace.txt";
      const kvtest::SpawnResult result =
          Strace({"-o", trace.string(), "-y", "-e", "trace=open,openat,openat2"},
                 run.bFuncList ? funcTool : tool, args);
      const fs::path shown = run.bFuncList ? kvtest::FuncFile(funcModel) : link;
      EXPECT_EQ(result.nExitStatus, 1);
      EXPECT_EQ(result.err, "Error: " + shown.string() + " :cannot open file !!\n");
      std::ifstream in(trace);
      for (std::string line; std::getline(in, line);) {
        if (line.find(std::string("<") + target.target) == std::string::npos) continue;
        EXPECT_NE(line.find("O_PATH"), std::string::npos) << "opened: " << line;
      }
    }
    EXPECT_EQ(Read(kvtest::RcFile(model)), RcText(model));
  }
  // What counts is the file system that holds the file, not the path: one
  // through /proc that reaches an ordinary file is that file.
  const std::string model = "planted_dev_through_proc";
  Install(model, kFuncText, RcText(model));
  const std::string throughProc = "/proc/self/root" + kvtest::RcFile(model).string();
  const kvtest::SpawnResult result = Run(kPrefix + model, {"--show", "-rcfile", throughProc});
  EXPECT_EQ(result.nExitStatus, 0) << result.err;
  EXPECT_NE(result.out.find("printer       : " + model), std::string::npos) << result.out;
}

TEST_F(PlantedFilesTest, WithoutProcTheFileIsRefusedNotOpenedAgainByName) {
  // The reading descriptor comes only from /proc/self/fd; where that is
  // missing, a regular rc file is refused as one that cannot be read.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount over /proc";
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizers' runtime itself needs /proc";
#endif
  const fs::path unshare = FindProgram("unshare");
  if (unshare.empty()) GTEST_SKIP() << "unshare is not installed";
  const std::string model = "planted_noproc";
  Install(model, kFuncText, RcText(model));
  const fs::path tool = ToolFor(model);
  const std::string script = "mount -t tmpfs none /proc && exec \"$0\" \"$@\"";
  kvtest::SpawnOptions options;
  options.workDir = scratch_;
  const kvtest::SpawnResult probe =
      kvtest::Spawn(unshare, {"unshare", "--mount", "--propagation", "private", "true"});
  if (probe.nExitStatus != 0) GTEST_SKIP() << "no mount namespace here: " << probe.err;
  const kvtest::SpawnResult result =
      kvtest::Spawn(unshare,
                    {"unshare", "--mount", "--propagation", "private", "sh", "-c", script,
                     tool.string(), "-md", "Plain"},
                    options);
  EXPECT_EQ(result.nExitStatus, 1);
  EXPECT_EQ(result.err, "Error: " + kvtest::FuncFile(model).string() + " :cannot open file !!\n");
  EXPECT_EQ(Read(kvtest::RcFile(model)), RcText(model));
}

// Runs `command` in a private mount namespace where a file system of type
// `pszFsType` (null: none) is mounted at `mnt`, in the scratch folder.
kvtest::SpawnResult InMountNamespace(const fs::path& unshare, const char* pszFsType,
                                     const fs::path& mnt, const std::vector<std::string>& command) {
  const std::string mount =
      pszFsType == nullptr ? "" : std::string("mount -t ") + pszFsType + " none \"$MNT\" && ";
  std::vector<std::string> argv = {"unshare",
                                   "--mount",
                                   "--propagation",
                                   "private",
                                   "sh",
                                   "-c",
                                   "MNT=$1; shift; " + mount + "exec \"$@\"",
                                   "sh",
                                   mnt.string()};
  argv.insert(argv.end(), command.begin(), command.end());
  kvtest::SpawnOptions options;
  options.workDir = mnt.parent_path();
  return kvtest::Spawn(unshare, argv, options);
}

// Checks a trace of strace -y: no descriptor that strace shows as `shown`
// was opened other than as O_PATH, or read.
void ExpectNeitherOpenedNorRead(const fs::path& trace, const std::string& shown) {
  std::ifstream in(trace);
  size_t nLines = 0;
  for (std::string line; std::getline(in, line); ++nLines) {
    if (line.find("<" + shown) == std::string::npos) continue;
    EXPECT_EQ(line.find(" read("), std::string::npos) << "read: " << line;
    if (line.find("open") != std::string::npos) {
      EXPECT_NE(line.find("O_PATH"), std::string::npos) << "opened: " << line;
    }
  }
  EXPECT_GT(nLines, 0u) << "no trace";
}

TEST_F(PlantedFilesTest, FilesOfEveryKernelFileSystemAreRefusedUnread) {
  // A tracefs file consumes or reports the kernel's state when read, a
  // cgroup2 file another process's, an nsfs file names a namespace: none is
  // a settings file, whichever path leads to it. Each is mounted in a private
  // mount namespace (nsfs is always there, behind /proc/self/ns), and every
  // action of the tool and the checker is traced: the file may be reached
  // by a handle that opens nothing (O_PATH), never opened for reading or read.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount in a mount namespace";
  if (strace_.empty()) GTEST_SKIP() << "strace is not installed; .ci/run installs it";
  const fs::path unshare = FindProgram("unshare");
  if (unshare.empty()) GTEST_SKIP() << "unshare is not installed";
  const kvtest::SpawnResult probe =
      kvtest::Spawn(unshare, {"unshare", "--mount", "--propagation", "private", "true"});
  if (probe.nExitStatus != 0) GTEST_SKIP() << "no mount namespace here: " << probe.err;
  static const struct {
    const char* fsType;  // mounted at the scratch folder's "mnt"; null: none needed
    const char* file;    // "MNT/" stands for that folder
    const char* shown;   // what strace -y shows for a descriptor of it
  } files[] = {
      {"tracefs", "MNT/trace", "MNT/trace"},
      {"cgroup2", "MNT/cgroup.procs", "MNT/cgroup.procs"},
      {nullptr, "/proc/self/ns/net", "net:["},
  };
  const std::string model = "planted_kernelfs";
  Install(model, kFuncText, RcText(model));
  const fs::path tool = ToolFor(model);
  const fs::path mnt = scratch_ / "mnt";
  fs::create_directory(mnt);
  for (const auto& file : files) {
    SCOPED_TRACE(file.file);
    const std::string path = kvtest::ReplaceAll(file.file, "MNT", mnt.string());
    const std::string shown = kvtest::ReplaceAll(file.shown, "MNT", mnt.string());
    const auto inNamespace = [&](const std::vector<std::string>& command) {
      return InMountNamespace(unshare, file.fsType, mnt, command);
    };
    if (file.fsType != nullptr) {
      const kvtest::SpawnResult mounted = inNamespace({"test", "-f", path});
      if (mounted.nExitStatus != 0) {
        std::cout << file.fsType << " skipped: cannot mount it here: " << mounted.err << "\n";
        continue;
      }
    }
    static const struct {
      const char* name;
      bool bChecker;
      std::vector<std::string> args;
    } runs[] = {
        {"rewrite", false, {"-rcfile", "FILE", "-md", "Plain"}},
        {"show", false, {"--show", "-rcfile", "FILE"}},
        {"dry-run", false, {"--dry-run", "-rcfile", "FILE"}},
        {"print-rc", false, {"--print-rc", "-rcfile", "FILE"}},
        {"complete", false, {"-rcfile", "FILE", "--complete", "-md"}},
        {"checker", true, {"--rc", "FILE"}},
    };
    for (const auto& run : runs) {
      SCOPED_TRACE(run.name);
      const fs::path trace = scratch_ / "trace.txt";
      // As SpawnTraced starts it: LeakSanitizer cannot work under ptrace.
      std::vector<std::string> command = {strace_.string(),
                                          "-qq",
                                          "-E",
                                          "ASAN_OPTIONS=detect_leaks=0",
                                          "-f",
                                          "-y",
                                          "-o",
                                          trace.string(),
                                          "-e",
                                          "trace=open,openat,openat2,read"};
      command.push_back(run.bChecker ? KV_CHECK_TESTROOT_BIN : tool.string());
      for (const std::string& arg : run.args) command.push_back(arg == "FILE" ? path : arg);
      const kvtest::SpawnResult result = inNamespace(command);
      if (run.bChecker) {
        EXPECT_EQ(result.nExitStatus, 2);
        EXPECT_EQ(result.err, "kvinkjetopt-check: cannot read " + path + ": not a regular file\n");
      } else {
        EXPECT_EQ(result.nExitStatus, 1);
        EXPECT_EQ(result.err, "Error: " + path + " :cannot open file !!\n");
        EXPECT_EQ(result.out, "");
      }
      ExpectNeitherOpenedNorRead(trace, shown);
    }
  }
  EXPECT_FALSE(fs::exists(MarkerFile(model)));
  EXPECT_EQ(Read(kvtest::RcFile(model)), RcText(model));
}

// ---------------------------------------------------------------------------
// Files too large to be settings files

TEST_F(PlantedFilesTest, SparseHugeFilesAreRefusedAtOnce) {
  // 4 GiB that take no room on disk; reading them would take many seconds
  // while the run holds the folder's lock.
  const off_t nHuge = off_t{4} << 30;
  static const struct {
    const char* name;
    bool bFuncList;
    std::vector<std::string> args;
  } runs[] = {
      {"rewrite", false, {"-rcfile", "BIG", "-md", "Plain"}},
      {"show", false, {"--show", "-rcfile", "BIG"}},
      {"rewrite", true, {"-md", "Plain"}},
  };
  const std::string model = "planted_big";
  Install(model, kFuncText, RcText(model));
  const std::string funcModel = "planted_bigfunc";
  Install(funcModel, kFuncText, RcText(funcModel));
  const fs::path big = scratch_ / "big.rc";
  for (const fs::path& path : {big, kvtest::FuncFile(funcModel)}) {
    kvtest::WriteFile(path, path == big ? RcText("queue") : kFuncText);
    ASSERT_EQ(::truncate(path.c_str(), nHuge), 0);
  }
  for (const auto& run : runs) {
    SCOPED_TRACE(std::string(run.name) + (run.bFuncList ? " (function list)" : " (rc file)"));
    std::vector<std::string> args = run.args;
    for (std::string& arg : args) {
      if (arg == "BIG") arg = big.string();
    }
    const Clock::time_point start = Clock::now();
    const kvtest::SpawnResult result = Run(kPrefix + (run.bFuncList ? funcModel : model), args);
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 1.0);
    const fs::path shown = run.bFuncList ? kvtest::FuncFile(funcModel) : big;
    EXPECT_EQ(result.nExitStatus, 1);
    EXPECT_EQ(result.err, "Error: " + shown.string() + " :cannot open file !!\n");
  }
  // Untouched, and nothing made beside either.
  EXPECT_EQ(fs::file_size(big), static_cast<uintmax_t>(nHuge));
  EXPECT_EQ(kvtest::FolderNames(scratch_), std::vector<std::string>{"big.rc"});
  EXPECT_EQ(kvtest::FolderNames(kvtest::FuncFile(funcModel).parent_path()).size(), 2u);
  EXPECT_EQ(Read(kvtest::RcFile(model)), RcText(model));
}

}  // namespace
