/*
 * Tests the backup and cleanup beside an rc file, working in scratch folders opened as
 * descriptors. ReadFile stands in for the rc file the rewrite holds open, supplying the descriptor
 * and status MakeBackup takes. The MakeBackup tests check three things: a leftover file or symlink
 * at the backup name is replaced while a folder fails the call; an rc name removed after the read
 * leaves nothing behind; a name that no longer links the file read gets a private copy of the read
 * bytes. The last test checks which names RemoveStaleFiles deletes.
 */
#include "kvfiletool/side_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "os/handles.h"
#include "testing/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// lstat rather than stat, so a symlink left at the backup name shows its own inode and fails the
// comparison with the rc file.
ino_t InodeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

// A file opened for reading, as the rewrite holds the rc file it read.
struct ReadFile {
  // The status comes from the open descriptor, so it names the inode read even after the path is
  // removed or replaced.
  explicit ReadFile(const fs::path& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    EXPECT_TRUE(fd.Valid()) << path;
    EXPECT_EQ(::fstat(fd.Get(), &st), 0);
  }
  UniqueFd fd;
  struct stat st {};
};

TEST(MakeBackup, LinksTheRcFileAndReplacesAnythingButAFolder) {
  enum class Leftover { kNone, kFile, kSymlink, kFolder };
  static const struct {
    const char* name;
    Leftover leftover;
    bool bMade;
  } cases[] = {
      {"none", Leftover::kNone, true},
      {"file", Leftover::kFile, true},
      {"symlink", Leftover::kSymlink, true},
      {"folder", Leftover::kFolder, false},
  };
  const fs::path dir = kvtest::ScratchDir();
  const UniqueFd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(dirFd.Valid());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path rc = dir / (std::string(c.name) + ".rc");
    const fs::path backup = rc.string() + ".old";
    const fs::path victim = dir / (std::string(c.name) + ".victim");
    kvtest::WriteFile(rc, "[p]\nMedia=Plain\n");
    kvtest::WriteFile(victim, "precious\n");
    if (c.leftover == Leftover::kFile) kvtest::WriteFile(backup, "stale");
    // The symlink points at the victim, so if MakeBackup followed it instead of replacing it, the
    // victim's bytes would change, which is checked below.
    if (c.leftover == Leftover::kSymlink) fs::create_symlink(victim, backup);
    // Writing a file inside makes the backup name a non-empty folder, which RemoveNonDirectory
    // leaves in place, so MakeBackup fails.
    if (c.leftover == Leftover::kFolder) kvtest::WriteFile(backup / "inner", "x");

    const ReadFile read(rc);
    EXPECT_EQ(MakeBackup(dirFd.Get(), rc.filename().c_str(), backup.filename().c_str(),
                         read.fd.Get(), read.st, nullptr),
              c.bMade);
    // The rc file itself never moves or changes.
    EXPECT_EQ(kvtest::ReadFile(rc), "[p]\nMedia=Plain\n");
    EXPECT_EQ(kvtest::ReadFile(victim), "precious\n");
    if (c.bMade) {
      // Equal inodes show the backup is a hard link to the rc file, not a copy.
      EXPECT_EQ(InodeOf(backup), InodeOf(rc));
    } else {
      EXPECT_TRUE(fs::is_directory(backup));
    }
  }
}

TEST(MakeBackup, RcNameGoneMakesNoBackup) {
  const fs::path dir = kvtest::ScratchDir();
  const UniqueFd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(dirFd.Valid());
  kvtest::WriteFile(dir / "gone.rc", "[p]\n");
  const ReadFile read(dir / "gone.rc");
  // With the name gone, linkat fails with ENOENT. ENOENT is not one of the errors that fall back
  // to copying, and it is not EEXIST, so no retry or copy follows.
  fs::remove(dir / "gone.rc");
  EXPECT_FALSE(MakeBackup(dirFd.Get(), "gone.rc", "gone.rc.old", read.fd.Get(), read.st, nullptr));
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST(MakeBackup, NameThatNoLongerLinksTheFileReadGetsACopyOfWhatWasRead) {
  // What the rc name holds by the time the backup is made: a symbolic link
  // (to the file read, or to a set-user-ID file of someone else's), or
  // another file swapped in. Never linked, never opened: the backup holds
  // the read descriptor's bytes, mode 0600.
  enum class Name { kSymlinkToRead, kSymlinkToOther, kOtherFile };
  static const struct {
    const char* name;
    Name at;
  } cases[] = {
      {"symlink_to_read", Name::kSymlinkToRead},
      {"symlink_to_other", Name::kSymlinkToOther},
      {"other_file", Name::kOtherFile},
  };
  const fs::path dir = kvtest::ScratchDir();
  const UniqueFd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(dirFd.Valid());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path rc = dir / (std::string(c.name) + ".rc");
    const fs::path backup = rc.string() + ".old";
    const fs::path target = dir / (std::string(c.name) + ".target");
    const fs::path other = dir / (std::string(c.name) + ".other");
    kvtest::WriteFile(target, "[read]\nMedia=Plain\n");
    kvtest::WriteFile(other, "#!/bin/sh\nother bytes\n");
    // A hard link to this file would carry its set-user-ID bit into the backup; the 0600 check
    // below rules that out.
    ASSERT_EQ(::chmod(other.c_str(), 04755), 0);
    const ReadFile read(target);
    switch (c.at) {
      case Name::kSymlinkToRead:
        fs::create_symlink(target, rc);
        break;
      case Name::kSymlinkToOther:
        fs::create_symlink(other, rc);
        break;
      case Name::kOtherFile:
        fs::copy_file(other, rc);
        break;
    }

    // In each case linkat succeeds but links either the symlink itself or the swapped-in file.
    // IsTheFileRead then rejects it, the link is removed, and CopyToNewFile writes the read
    // descriptor's bytes.
    ASSERT_TRUE(MakeBackup(dirFd.Get(), rc.filename().c_str(), backup.filename().c_str(),
                           read.fd.Get(), read.st, nullptr));
    EXPECT_EQ(kvtest::ReadFile(backup), "[read]\nMedia=Plain\n");
    struct stat st {};
    ASSERT_EQ(::lstat(backup.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // A single link shows the backup is a new file, not another name of some existing inode.
    EXPECT_EQ(st.st_nlink, 1u);
    // The name and what it points to are left as they are.
    EXPECT_EQ(kvtest::ReadFile(target), "[read]\nMedia=Plain\n");
    EXPECT_EQ(kvtest::ReadFile(other), "#!/bin/sh\nother bytes\n");
  }
}

TEST(RemoveStaleFiles, RemovesOnlyRegularLeftoversOfThatRcFile) {
  const fs::path dir = kvtest::ScratchDir();
  const std::vector<std::string> removed = {"kvkx100rc.old", "kvkx100rc.tmpAbC123",
                                            "kvkx100rc.tmp000000"};
  // Each kept name fails one rule of IsSideNameOf: one, seven or five characters after ".tmp"
  // instead of six, a character outside the alphabet, a suffix longer than ".old", the rc file
  // itself, or a different name as prefix.
  const std::vector<std::string> kept = {
      "kvkx100rc",           "kvkx100rc.tmpl",     "kvkx100rc.tmpABCDEFG",
      "kvkx100rc.tmpAB-DEF", "kvkx100rc.tmpABCDE", "kvkx100rc.older",
      "other.rc.old",        "other.rc.tmpAbC123", "xkvkx100rc.old",
  };
  for (const std::string& name : removed) kvtest::WriteFile(dir / name, "x");
  for (const std::string& name : kept) kvtest::WriteFile(dir / name, "x");
  // Not regular files: stay even with a matching name.
  fs::create_directory(dir / "kvkx100rc.tmpDIR123");
  // The link points at a regular file, but fstatat with AT_SYMLINK_NOFOLLOW sees the link itself,
  // so it is not a regular file and stays.
  fs::create_symlink(dir / "kvkx100rc", dir / "kvkx100rc.tmpLNK123");

  const UniqueFd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(dirFd.Valid());
  RemoveStaleFiles(dirFd.Get(), "kvkx100rc");

  std::vector<std::string> left;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    left.push_back(entry.path().filename().string());
  }
  std::vector<std::string> expected = kept;
  expected.emplace_back("kvkx100rc.tmpDIR123");
  expected.emplace_back("kvkx100rc.tmpLNK123");
  // directory_iterator yields entries in no set order, so both lists are sorted before comparing.
  std::sort(left.begin(), left.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
}

}  // namespace
