// End-to-end tests of the record in the system log: what a run sends to
// the log daemon, and whom it names.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "os/handles.h"
#include "testing/scratch_dir.h"
#include "testing/spawn.h"
#include "testing/temp_folder.h"
#include "testing/temporary_user.h"
#include "testing/test_paths.h"
#include "testing/tool_fixture.h"

namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// The record as the log daemon receives it

// A datagram socket bound in a short folder of its own (a socket's path
// holds at most 107 bytes, less than a build folder's scratch may take),
// where a run's syslog is sent once it is bound over /dev/log in the run's
// mount namespace.
class LogSocket {
 public:
  LogSocket()
      : folder_({"/tmp", "/var/tmp"}, "kvlog."),
        path_(fs::path(folder_.Path()) / "log"),
        fd_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    bBound_ = fd_.Valid() && path_.native().size() < sizeof address.sun_path &&
              ::bind(fd_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  bool Bound() const { return bBound_; }
  const fs::path& Path() const { return path_; }

  // Every datagram that arrives within `nWaitMs`.
  std::vector<std::string> Received(int nWaitMs) const {
    std::vector<std::string> messages;
    pollfd ready{fd_.Get(), POLLIN, 0};
    while (::poll(&ready, 1, nWaitMs) == 1) {
      std::array<char, 4096> aBuf{};
      const ssize_t n = ::recv(fd_.Get(), aBuf.data(), aBuf.size(), 0);
      if (n <= 0) break;
      messages.emplace_back(aBuf.data(), static_cast<size_t>(n));
      nWaitMs = 0;
    }
    return messages;
  }

 private:
  kvtest::TempFolder folder_;
  fs::path path_;
  UniqueFd fd_;
  bool bBound_ = false;
};

class ChangeRecordRunTest : public kvtest::ToolRunTest {
 protected:
  void SetUp() override {
    ToolRunTest::SetUp();
    if (::geteuid() != 0) GTEST_SKIP() << "needs root for a mount namespace";
    unshare_ = kvtest::FindProgram("unshare");
    if (unshare_.empty()) GTEST_SKIP() << "unshare is not installed";
    fs::create_directories(kvtest::TestRoot() / "etc");
    const kvtest::SpawnResult probe =
        kvtest::Spawn(unshare_, {"unshare", "--mount", "--propagation", "private", "true"});
    if (probe.nExitStatus != 0) GTEST_SKIP() << "no mount namespace here: " << probe.err;
  }

  // Runs the test variant as `kPrefix + model` with `args` in a mount
  // namespace of its own, where the variant records changes, /dev is a
  // tmpfs holding /dev/null and, with `socket`, /dev/log bound to it, and
  // /proc/self/loginuid holds `loginUid` where given.
  kvtest::SpawnResult RunRecorded(const std::string& model, const std::vector<std::string>& args,
                                  const fs::path& socket, const std::string& loginUid = "") const {
    const std::string script =
        "set -e\n"
        "etc=$1 keep=$2 socket=$3 auid=$4; shift 4\n"
        "mount -t tmpfs none \"$etc\"\n"
        ": >\"$etc/kvinkjetopt-records-on\"\n"
        ": >\"$keep\"; mount --bind /dev/null \"$keep\"\n"
        "mount -t tmpfs none /dev\n"
        ": >/dev/null; mount --bind \"$keep\" /dev/null\n"
        "if [ -n \"$socket\" ]; then : >/dev/log; mount --bind \"$socket\" /dev/log; fi\n"
        "if [ -n \"$auid\" ]; then echo \"$auid\" >/proc/self/loginuid || exit 77; fi\n"
        "exec -a \"$0\" \"$@\"\n";
    std::vector<std::string> argv{"unshare",
                                  "--mount",
                                  "--propagation",
                                  "private",
                                  "bash",
                                  "-c",
                                  script,
                                  std::string(kvtest::kPrefix) + model,
                                  (kvtest::TestRoot() / "etc").string(),
                                  (scratch_ / "null").string(),
                                  socket.string(),
                                  loginUid,
                                  kvtest::ToolBinary().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    kvtest::SpawnOptions options;
    options.workDir = scratch_;
    return kvtest::Spawn(unshare_, argv, options);
  }

  fs::path unshare_;
};

TEST_F(ChangeRecordRunTest, ARewriteIsRecordedAndNothingElseIs) {
  const std::string model = "record_runs";
  const LogSocket log;
  ASSERT_TRUE(log.Bound());
  const fs::path rc = scratch_ / "lp0.rc";
  static const struct {
    const char* name;
    std::vector<std::string> args;
    int nStatus;
    const char* changes;  // null: no record
  } runs[] = {
      {"accepted",
       {"-rcfile", "RC", "-md", "Plain", "-brit", "3"},
       0,
       "Media Glossy -> Plain, Brightness 5 -> 3"},
      {"form only", {"-rcfile", "RC"}, 0, "no change"},
      {"refused", {"-rcfile", "RC", "-md", "Transparencies"}, 11, nullptr},
      {"dry run", {"--dry-run", "-rcfile", "RC", "-md", "Plain"}, 0, nullptr},
      {"show", {"--show", "-rcfile", "RC"}, 0, nullptr},
      {"print rc", {"--print-rc", "-rcfile", "RC"}, 0, nullptr},
      {"listing", {}, 0, nullptr},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    Install(model, kvtest::kFuncText, kvtest::RcText(model));
    kvtest::WriteFile(rc, kvtest::RcText("queue"));
    std::vector<std::string> args = run.args;
    for (std::string& arg : args) {
      if (arg == "RC") arg = rc.string();
    }
    const kvtest::SpawnResult result = RunRecorded(model, args, log.Path());
    EXPECT_EQ(result.nExitStatus, run.nStatus) << result.err;
    const std::vector<std::string> records = log.Received(run.changes != nullptr ? 2000 : 200);
    if (run.changes == nullptr) {
      EXPECT_TRUE(records.empty()) << records.front();
      continue;
    }
    ASSERT_EQ(records.size(), 1u);
    const std::string& record = records.front();
    EXPECT_TRUE(record.starts_with("<53>")) << record;  // LOG_LPR | LOG_NOTICE
    EXPECT_NE(record.find(std::string(" ") + kvtest::kPrefix + model + "["), std::string::npos)
        << record;
    EXPECT_TRUE(record.ends_with(": " + rc.string() + ": " + run.changes + " (uid=0)")) << record;
  }

  // No log daemon: the run is as it always is, silent.
  Install(model, kvtest::kFuncText, kvtest::RcText(model));
  const kvtest::SpawnResult unlogged = RunRecorded(model, {"-md", "Plain"}, "");
  EXPECT_EQ(unlogged.nExitStatus, 0);
  EXPECT_EQ(unlogged.err, "");
  EXPECT_EQ(kvtest::ReadFile(kvtest::RcFile(model)),
            kvtest::WithLine(kvtest::CanonicalRc(model), "Media", "Plain"));
  EXPECT_TRUE(log.Received(200).empty());
}

TEST_F(ChangeRecordRunTest, TheLoginUserIsNamedThroughSudo) {
  // A change made as root by someone who logged in as another user, as
  // sudo and su leave it: the login uid names the person.
  const kvtest::TemporaryUser user("kvrl" + std::to_string(::getpid()));
  ASSERT_TRUE(user.Valid());
  const std::string model = "record_auid";
  Install(model, kvtest::kFuncText, kvtest::RcText(model));
  const LogSocket log;
  ASSERT_TRUE(log.Bound());
  const kvtest::SpawnResult result =
      RunRecorded(model, {"-md", "Plain"}, log.Path(), std::to_string(user.Uid()));
  if (result.nExitStatus == 77) GTEST_SKIP() << "cannot set a login uid here (CAP_AUDIT_CONTROL)";
  EXPECT_EQ(result.nExitStatus, 0) << result.err;
  const std::vector<std::string> records = log.Received(2000);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records.front().ends_with(
      "Media Glossy -> Plain (uid=0 auid=" + std::to_string(user.Uid()) + ")"))
      << records.front();
}

}  // namespace
