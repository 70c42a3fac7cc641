// Test support: an ordinary user made for one test, removed again however
// the test ends (needs root; useradd and userdel from passwd).
#pragma once

#include <string>

#include "testing/spawn.h"

namespace kvtest {

class TemporaryUser {
 public:
  // Makes the user; a failure is reported to GoogleTest and leaves the
  // object not Valid().
  explicit TemporaryUser(std::string name);
  TemporaryUser(const TemporaryUser&) = delete;
  TemporaryUser& operator=(const TemporaryUser&) = delete;
  ~TemporaryUser();

  bool Valid() const { return nUid_ > 0; }
  int Uid() const { return nUid_; }
  int Gid() const { return nGid_; }

  // Options that run a child as this user.
  SpawnOptions As() const;

 private:
  void Remove() const;

  std::string name_;
  bool bCreated_ = false;
  int nUid_ = -1;
  int nGid_ = -1;
};

}  // namespace kvtest
