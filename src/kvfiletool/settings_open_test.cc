/*
 * Tests the checked open of settings files. The first test runs a table of names through
 * OpenRegularFileForReading: entries in a scratch folder, plus two absolute paths on procfs and
 * sysfs. For each it compares the fault kind and whether a stream came back. The second test opens
 * a symbolic link through an O_PATH folder handle with OpenRegularFileAt. It checks that the
 * status returned is the link target's and that the stream reads the target's bytes.
 */
#include "kvfiletool/settings_open.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "testing/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

TEST(OpenRegularFileForReading, OnlyRegularFilesOfSettingsSizeOpen) {
  const fs::path dir = kvtest::ScratchDir();
  kvtest::WriteFile(dir / "rc", "[p]\n");
  fs::create_symlink(dir / "rc", dir / "link");
  fs::create_symlink("/dev/null", dir / "device");
  // A FIFO would block an ordinary read-only open with no writer present, so this case also shows
  // the type is judged on the O_PATH handle before any open for reading.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // Sparse: the size is what counts, not what lies on disk.
  for (const auto& [name, nSize] : {std::pair{"largest", kMaxSettingsFileBytes},
                                    std::pair{"too_large", kMaxSettingsFileBytes + 1}}) {
    kvtest::WriteFile(dir / name, "");
    // truncate sets the sizes to exactly the limit and to one past it, so the boundary itself must
    // be accepted and the next byte refused.
    ASSERT_EQ(::truncate((dir / name).c_str(), static_cast<off_t>(nSize)), 0);
  }
  static const struct {
    std::string path;
    OpenFault::Kind fault;
  } cases[] = {
      {"rc", OpenFault::Kind::kNone},
      {"link", OpenFault::Kind::kNone},
      {"largest", OpenFault::Kind::kNone},
      {"too_large", OpenFault::Kind::kTooLarge},
      {"missing", OpenFault::Kind::kSystem},
      {".", OpenFault::Kind::kFolder},
      {"device", OpenFault::Kind::kNotRegular},
      {"fifo", OpenFault::Kind::kNotRegular},
      // Regular files of the kernel's own file systems.
      {"/proc/self/status", OpenFault::Kind::kNotRegular},
      {"/sys/kernel/mm/transparent_hugepage/enabled", OpenFault::Kind::kNotRegular},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const fs::path path = c.path.starts_with('/') ? fs::path(c.path) : dir / c.path;
    // The procfs or sysfs path may be absent on the machine running the test, so such cases are
    // skipped. The "missing" case still runs, because its expected fault is the absence itself.
    if (!fs::exists(path) && c.fault != OpenFault::Kind::kSystem) continue;  // no such file here
    OpenFault fault;
    fault.kind = OpenFault::Kind::kSystem;  // overwritten on success too
    const UniqueFile pFile = OpenRegularFileForReading(path.c_str(), &fault);
    EXPECT_EQ(fault.kind, c.fault);
    // A stream comes back exactly when the reported fault is kNone.
    EXPECT_EQ(pFile != nullptr, c.fault == OpenFault::Kind::kNone);
  }
}

TEST(OpenRegularFileAt, ReadsThroughTheFolderAndGivesTheTargetsStatus) {
  const fs::path dir = kvtest::ScratchDir();
  kvtest::WriteFile(dir / "rc", "[p]\n");
  fs::create_symlink("rc", dir / "link");
  // A folder that may be entered but not read is held by an O_PATH handle.
  const UniqueFd folder(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder.Valid());
  struct stat st {};
  OpenFault fault;
  const UniqueFile pFile = OpenRegularFileAt(folder.Get(), "link", &fault, &st);
  ASSERT_NE(pFile, nullptr);
  struct stat rc {};
  ASSERT_EQ(::stat((dir / "rc").c_str(), &rc), 0);
  EXPECT_EQ(st.st_ino, rc.st_ino);  // the link's target, not the link
  char szLine[8] = {};
  // szLine holds 7 characters plus the zero, and "[p]\n" is 4, so the whole line fits. A
  // successful read shows the inode was reopened for reading rather than left as a path-only
  // handle.
  EXPECT_NE(std::fgets(szLine, sizeof szLine, pFile.get()), nullptr);
  EXPECT_STREQ(szLine, "[p]\n");
}

}  // namespace
