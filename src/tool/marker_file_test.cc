#include "tool/marker_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "testing/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

class WriteMarkerFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_dir = kvtest::ScratchDir();
    m_marker = m_dir / "lprng_kx100_rcname";
  }

  int Write(std::string_view content) {
    ::testing::internal::CaptureStderr();
    const int nRet = WriteMarkerFile(m_marker.c_str(), content);
    m_err = ::testing::internal::GetCapturedStderr();
    return nRet;
  }

  void ExpectMarkerHolds(const std::string& content) {
    struct stat info {};
    ASSERT_EQ(::lstat(m_marker.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_nlink, 1u);
    EXPECT_EQ(info.st_mode & 07777, 0777u);
    EXPECT_EQ(kvtest::ReadFile(m_marker), content);
  }

  fs::path m_dir;
  fs::path m_marker;
  std::string m_err;
};

TEST_F(WriteMarkerFileTest, CreatesFileWithContentOnlyAndMode0777) {
  const mode_t oldMask = ::umask(022);  // the mode must not depend on the umask
  EXPECT_EQ(Write("/opt/x/kvx100rc"), 0);
  ::umask(oldMask);
  EXPECT_EQ(m_err, "");
  ExpectMarkerHolds("/opt/x/kvx100rc");
}

TEST_F(WriteMarkerFileTest, ReplacesLongerOldContent) {
  kvtest::WriteFile(m_marker, std::string(3000, 'o'));
  EXPECT_EQ(Write("short.rc"), 0);
  ExpectMarkerHolds("short.rc");
}

TEST_F(WriteMarkerFileTest, PlantedLinksAreRemovedNotFollowed) {
  // A symlink and a hard link to a victim file: neither may reach it.
  static const bool kSymbolic[] = {true, false};
  for (const bool bSymbolic : kSymbolic) {
    SCOPED_TRACE(bSymbolic ? "symlink" : "hard link");
    const fs::path victim = m_dir / "victim";
    kvtest::WriteFile(victim, "precious\n");
    fs::remove(m_marker);
    if (bSymbolic) {
      fs::create_symlink(victim, m_marker);
    } else {
      fs::create_hard_link(victim, m_marker);
    }
    EXPECT_EQ(Write("kvkx100rc"), 0);
    EXPECT_EQ(m_err, "");
    ExpectMarkerHolds("kvkx100rc");
    EXPECT_EQ(kvtest::ReadFile(victim), "precious\n");
    EXPECT_EQ(fs::hard_link_count(victim), 1u);
  }
}

TEST_F(WriteMarkerFileTest, UncreatableMarkerIsReportedWithItsPath) {
  // A directory at the name stays and fails the open; a missing folder and a
  // path through a regular file fail the open as well.
  fs::create_directories(m_dir / "taken" / "inner");
  kvtest::WriteFile(m_dir / "plain", "x");
  const fs::path paths[] = {m_dir / "taken", m_dir / "missing" / "marker", m_dir / "plain" / "sub"};
  for (const fs::path& path : paths) {
    SCOPED_TRACE(path);
    m_marker = path;
    EXPECT_EQ(Write("kvkx100rc"), 1);
    EXPECT_EQ(m_err, "Error: " + path.string() + " :cannot open file !!\n");
  }
  EXPECT_TRUE(fs::is_directory(m_dir / "taken" / "inner"));
  // No new file is left beside a marker that could not be replaced.
  size_t nEntries = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(m_dir)) {
    static_cast<void>(entry);
    ++nEntries;
  }
  EXPECT_EQ(nEntries, 2u);
}

}  // namespace
