#include "tool/marker_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "os/handles.h"
#include "testing/captured_output.h"
#include "testing/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

class WriteMarkerFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kvtest::ScratchDir();
    marker_ = dir_ / "lprng_kx100_rcname";
  }

  int Write(std::string_view content) {
    kvtest::CapturedOutput captured;
    const int nRet = WriteMarkerFile(marker_.c_str(), content);
    err_ = captured.Finish();
    return nRet;
  }

  void ExpectMarkerHolds(const std::string& content) {
    struct stat info {};
    ASSERT_EQ(::lstat(marker_.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_nlink, 1u);
    EXPECT_EQ(info.st_mode & 07777, 0777u);
    EXPECT_EQ(kvtest::ReadFile(marker_), content);
  }

  fs::path dir_;
  fs::path marker_;
  std::string err_;
};

TEST_F(WriteMarkerFileTest, CreatesFileWithContentOnlyAndMode0777) {
  const mode_t oldMask = ::umask(022);  // the mode must not depend on the umask
  EXPECT_EQ(Write("/opt/x/kvx100rc"), 0);
  ::umask(oldMask);
  EXPECT_EQ(err_, "");
  ExpectMarkerHolds("/opt/x/kvx100rc");
}

TEST_F(WriteMarkerFileTest, ReplacesLongerOldContent) {
  kvtest::WriteFile(marker_, std::string(3000, 'o'));
  EXPECT_EQ(Write("short.rc"), 0);
  ExpectMarkerHolds("short.rc");
}

TEST_F(WriteMarkerFileTest, PlantedLinksAreRemovedNotFollowed) {
  // A symlink and a hard link to a victim file: neither may reach it.
  static const bool kSymbolic[] = {true, false};
  for (const bool bSymbolic : kSymbolic) {
    SCOPED_TRACE(bSymbolic ? "symlink" : "hard link");
    const fs::path victim = dir_ / "victim";
    kvtest::WriteFile(victim, "precious\n");
    fs::remove(marker_);
    if (bSymbolic) {
      fs::create_symlink(victim, marker_);
    } else {
      fs::create_hard_link(victim, marker_);
    }
    EXPECT_EQ(Write("kvkx100rc"), 0);
    EXPECT_EQ(err_, "");
    ExpectMarkerHolds("kvkx100rc");
    EXPECT_EQ(kvtest::ReadFile(victim), "precious\n");
    EXPECT_EQ(fs::hard_link_count(victim), 1u);
  }
}

TEST_F(WriteMarkerFileTest, TemporaryFilesThatCrashedRunsLeftGoAndNothingElse) {
  // What a run that crashed while writing the marker leaves is removed by
  // the next one: a regular file of the marker's temporary names, this
  // user's, that no running run holds locked.
  enum class Kind { kFile, kLocked, kLink, kFolder, kOthers };
  const struct {
    std::string name;
    Kind kind;
    bool bRemoved;
  } cases[] = {
      {"lprng_kx100_rcname.tmpAbC123", Kind::kFile, true},
      {"lprng_kx100_rcname.tmp000000", Kind::kFile, true},
      {"lprng_kx100_rcname.tmpLocked", Kind::kLocked, false},
      {"lprng_kx100_rcname.tmpLinkd1", Kind::kLink, false},
      {"lprng_kx100_rcname.tmpFoldr1", Kind::kFolder, false},
      {"lprng_kx100_rcname.tmpOthers", Kind::kOthers, false},
      {"lprng_kx100_rcname.tmpAbC12", Kind::kFile, false},
      {"lprng_kx100_rcname.tmpAbC1234", Kind::kFile, false},
      {"lprng_kx100_rcname.tmpAb-123", Kind::kFile, false},
      {"lprng_kx100_rcname.old", Kind::kFile, false},
      {"lprng_kx200_rcname.tmpAbC123", Kind::kFile, false},
  };
  const fs::path victim = dir_ / "victim";
  kvtest::WriteFile(victim, "precious\n");
  UniqueFd held;
  for (const auto& c : cases) {
    const fs::path path = dir_ / c.name;
    if (c.kind == Kind::kLink) {
      fs::create_symlink(victim, path);
    } else if (c.kind == Kind::kFolder) {
      fs::create_directory(path);
    } else {
      kvtest::WriteFile(path, "/a/crashed/run/kvkx100rc");
    }
    if (c.kind == Kind::kLocked) {
      held = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_EQ(::flock(held.Get(), LOCK_EX), 0);
    }
    if (c.kind == Kind::kOthers && ::geteuid() == 0) {
      ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    }
  }
  EXPECT_EQ(Write("kvkx100rc"), 0);
  EXPECT_EQ(err_, "");
  ExpectMarkerHolds("kvkx100rc");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without root the other user's file cannot be made: it is this
    // user's and goes.
    const bool bRemoved = c.bRemoved || (c.kind == Kind::kOthers && ::geteuid() != 0);
    EXPECT_EQ(fs::exists(fs::symlink_status(dir_ / c.name)), !bRemoved);
  }
  EXPECT_EQ(kvtest::ReadFile(victim), "precious\n");
}

TEST_F(WriteMarkerFileTest, UncreatableMarkerIsReportedWithItsPath) {
  // A directory at the name stays and fails the open; a missing folder and a
  // path through a regular file fail the open as well.
  fs::create_directories(dir_ / "taken" / "inner");
  kvtest::WriteFile(dir_ / "plain", "x");
  const fs::path paths[] = {dir_ / "taken", dir_ / "missing" / "marker", dir_ / "plain" / "sub"};
  for (const fs::path& path : paths) {
    SCOPED_TRACE(path);
    marker_ = path;
    EXPECT_EQ(Write("kvkx100rc"), 1);
    EXPECT_EQ(err_, "Error: " + path.string() + " :cannot open file !!\n");
  }
  EXPECT_TRUE(fs::is_directory(dir_ / "taken" / "inner"));
  // No new file is left beside a marker that could not be replaced.
  size_t nEntries = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir_)) {
    static_cast<void>(entry);
    ++nEntries;
  }
  EXPECT_EQ(nEntries, 2u);
}

}  // namespace
