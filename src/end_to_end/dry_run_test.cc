// End-to-end tests of "--dry-run": it prints what the rewrite with the same
// pairs writes, fails as that rewrite fails, and changes nothing on disk.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "os/handles.h"
#include "testing/scratch_dir.h"
#include "testing/test_paths.h"
#include "testing/tool_fixture.h"

namespace fs = std::filesystem;
using kvtest::kPrefix;

namespace {

// What a run that writes nothing must leave as it was, inode and mode
// included, with no marker and nothing beside the rc file.
struct Untouched {
  std::string rc;
  // A changed inode shows the rc file was replaced, as a rename over it does, even when its bytes
  // came out the same.
  ino_t nInode = 0;
  // Taken from lstat, so it holds the file type bits as well as the permissions: a link left in
  // the file's place differs too.
  mode_t nMode = 0;
  // The names in the rc file's folder, so a file left beside the rc file shows up.
  std::vector<std::string> names;
  bool bMarker = false;

  // Uses lstat, so a link in the rc file's place is seen as itself; a failing lstat is a non-fatal
  // test failure and leaves the inode and mode zero.
  static Untouched Of(const std::string& model) {
    struct stat st {};
    EXPECT_EQ(::lstat(kvtest::RcFile(model).c_str(), &st), 0);
    return {kvtest::ReadFile(kvtest::RcFile(model)), st.st_ino, st.st_mode,
            kvtest::FolderNames(kvtest::RcFile(model).parent_path()),
            fs::exists(kvtest::MarkerFile(model))};
  }
  // The defaulted comparison checks every member, so one EXPECT_EQ fails on any of them.
  bool operator==(const Untouched&) const = default;
};

class DryRunTest : public kvtest::ToolRunTest {};

TEST_F(DryRunTest, PrintsWhatTheRewriteThenWritesAndFailsAsItFails) {
  // Every seed file of the settings readers as an rc file, well-formed or
  // not, and the sample's own.
  std::vector<fs::path> inputs{kvtest::SampleModelDir() / "kvkx100rc"};
  // The fuzz seed files hold malformed inputs as well, so refusals by the reader are compared
  // along with successful rewrites.
  for (const char* target : {"rc_file_fuzz", "func_file_fuzz", "check_file_fuzz"}) {
    for (const fs::directory_entry& entry :
         fs::directory_iterator(kvtest::FuzzCorpusDir() / target)) {
      inputs.push_back(entry.path());
    }
  }
  const std::string model = "dry_same";
  const std::string rc = kvtest::RcFile(model).string();
  const std::vector<std::vector<std::string>> pairLists = {
      {},
      {"-md", "Plain"},
      {"-brit", "5", "-md", "Glossy", "-cont", "-3"},
      {"-rcfile", rc, "-pt", "A4"},
      {"-md", "Plain", "-md", "Transparencies"},  // 11, after a pair that passed
      {"-brit", "99"},                            // 12
      {"-nosuch", "1"},                           // 2
      {"-rcfile", rc, "-rcfile", rc},             // 2: the second is a setting
  };
  int nAccepted = 0;
  int nRefused = 0;
  for (const fs::path& input : inputs) {
    for (const std::vector<std::string>& pairs : pairLists) {
      std::string shown = input.filename().string();
      for (const std::string& word : pairs) shown += " " + word;
      SCOPED_TRACE(shown);
      // Reinstalled for every case, so the dry run reads the input itself and not what the
      // previous case's real run wrote.
      Install(model, kvtest::kFuncText, kvtest::ReadFile(input));
      const Untouched before = Untouched::Of(model);
      std::vector<std::string> dryArgs{"--dry-run"};
      dryArgs.insert(dryArgs.end(), pairs.begin(), pairs.end());
      // The dry run goes first, since the real run below changes the file both of them read.
      const kvtest::SpawnResult dry = Run(kPrefix + model, dryArgs);
      EXPECT_EQ(Untouched::Of(model), before);

      // A run with no arguments lists models instead of rewriting, so the empty pair list is
      // compared with a rewrite that only names the rc file.
      const kvtest::SpawnResult real =
          Run(kPrefix + model, pairs.empty() ? std::vector<std::string>{"-rcfile", rc} : pairs);
      // A dry run must fail where the rewrite fails, with the same status and the same error text.
      EXPECT_EQ(dry.nExitStatus, real.nExitStatus);
      EXPECT_EQ(dry.err, real.err);
      if (real.nExitStatus == 0) {
        ++nAccepted;
        // On success the dry run's output must equal, byte for byte, what the real run then wrote.
        EXPECT_EQ(dry.out, kvtest::ReadFile(kvtest::RcFile(model)));
      } else {
        ++nRefused;
        EXPECT_EQ(dry.out, "");
        // A refused rewrite also leaves the file as it was installed.
        EXPECT_EQ(kvtest::ReadFile(kvtest::RcFile(model)), before.rc);
      }
    }
  }
  // Both outcomes must have been compared, or the table proves little.
  EXPECT_GT(nAccepted, 0);
  EXPECT_GT(nRefused, 0);
}

TEST_F(DryRunTest, FailsAsTheRewriteForMissingFilesAndUnwritableOutput) {
  const std::string model = "dry_missing";
  Install(model, kvtest::kFuncText, "");
  kvtest::SpawnResult result = Run(kPrefix + model, {"--dry-run", "-md", "Plain"});
  EXPECT_EQ(result.nExitStatus, 1);
  EXPECT_EQ(result.err, "Error: " + kvtest::RcFile(model).string() + " :cannot open file !!\n");
  EXPECT_EQ(result.out, "");
  EXPECT_FALSE(fs::exists(kvtest::MarkerFile(model)));

  if (!fs::exists("/dev/full")) GTEST_SKIP() << "/dev/full is not available";
  Install(model, kvtest::kFuncText, kvtest::RcText(model));
  kvtest::SpawnOptions options;
  // Every write to /dev/full fails with ENOSPC, so the dry run cannot write its output and must
  // fail.
  options.stdoutFile = "/dev/full";
  result = Run(kPrefix + model, {"--dry-run"}, options);
  EXPECT_EQ(result.nExitStatus, 1);
  EXPECT_EQ(result.err, "Error: standard output :cannot open file !!\n");
}

TEST_F(DryRunTest, TakesNoLock) {
  const std::string model = "dry_lock";
  Install(model, kvtest::kFuncText, kvtest::RcText(model));
  // An exclusive lock on the rc file's folder, held for the whole run.
  const UniqueFd folder(
      ::open(kvtest::RcFile(model).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder.Valid());
  ASSERT_EQ(::flock(folder.Get(), LOCK_EX | LOCK_NB), 0);
  const auto start = std::chrono::steady_clock::now();
  const kvtest::SpawnResult result = Run(kPrefix + model, {"--dry-run", "-md", "Plain"});
  // A run that waited for the held lock would not finish within two seconds, and one that tried it
  // without waiting would fail.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  EXPECT_EQ(result.nExitStatus, 0) << result.err;
  EXPECT_EQ(result.out, kvtest::WithLine(kvtest::CanonicalRc(model), "Media", "Plain"));
  // The output shows the change, yet the file on disk keeps its installed text.
  EXPECT_EQ(kvtest::ReadFile(kvtest::RcFile(model)), kvtest::RcText(model));
}

}  // namespace
