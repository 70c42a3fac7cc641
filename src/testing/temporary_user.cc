#include "testing/temporary_user.h"

#include <gtest/gtest.h>
#include <pwd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

namespace kvtest {

namespace {

// Runs useradd or userdel, again for a few seconds while it fails: tests
// that run side by side make and remove users at the same time, and each of
// these takes the password file's lock, which another may hold a moment.
SpawnResult SpawnRetried(const std::filesystem::path& program,
                         const std::vector<std::string>& args) {
  SpawnResult result;
  for (int nTry = 0; nTry < 50; ++nTry) {
    result = Spawn(program, args);
    if (result.nExitStatus == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return result;
}

// The user's entry, without the strings (they live in a local buffer).
bool LookUp(const std::string& name, passwd* pEntry) {
  std::array<char, 4096> buf{};
  passwd* pFound = nullptr;
  return ::getpwnam_r(name.c_str(), pEntry, buf.data(), buf.size(), &pFound) == 0 &&
         pFound != nullptr;
}

}  // namespace

TemporaryUser::TemporaryUser(std::string name) : name_(std::move(name)) {
  const std::filesystem::path useradd = FindProgram("useradd");
  if (useradd.empty()) return;
  Remove();  // a leftover of an earlier run that was killed
  const SpawnResult result =
      SpawnRetried(useradd, {"useradd", "--no-create-home", "--no-user-group", "--shell",
                             "/usr/sbin/nologin", name_});
  if (result.nExitStatus != 0) {
    ADD_FAILURE() << "useradd " << name_ << ": " << result.err;
    return;
  }
  bCreated_ = true;
  passwd entry{};
  if (LookUp(name_, &entry)) {
    nUid_ = static_cast<int>(entry.pw_uid);
    nGid_ = static_cast<int>(entry.pw_gid);
  }
}

TemporaryUser::~TemporaryUser() {
  if (bCreated_) Remove();
}

SpawnOptions TemporaryUser::As() const {
  SpawnOptions options;
  options.nUid = nUid_;
  options.nGid = nGid_;
  options.workDir = "/";
  return options;
}

void TemporaryUser::Remove() const {
  const std::filesystem::path userdel = FindProgram("userdel");
  passwd entry{};
  if (userdel.empty() || !LookUp(name_, &entry)) return;
  const SpawnResult result = SpawnRetried(userdel, {"userdel", name_});
  EXPECT_EQ(result.nExitStatus, 0) << "userdel " << name_ << ": " << result.err;
}

}  // namespace kvtest
