/*
 * Remembers a setting's first line when made, writes new values through Set, and writes the
 * remembered line back on destruction, but only once Set has changed it.
 */
#include "testing/sysctl_setting.h"

#include <gtest/gtest.h>

#include <fstream>
#include <utility>

namespace kvtest {

SysctlSetting::SysctlSetting(std::filesystem::path path) : path_(std::move(path)) {
  std::ifstream in(path_);
  std::getline(in, old_);
  // A last line without a newline ends in eof, which still counts as read.
  bKnown_ = in.good() || in.eof();
}

SysctlSetting::~SysctlSetting() {
  if (bChanged_) {
    EXPECT_TRUE(Write(old_)) << "cannot restore " << path_;
  }
}

bool SysctlSetting::Set(const std::string& value) {
  if (!bKnown_) return false;
  if (value == old_ && !bChanged_) return true;
  if (!Write(value)) return false;
  bChanged_ = true;
  return true;
}

bool SysctlSetting::Write(const std::string& value) const {
  std::ofstream out(path_);
  out << value << "\n";
  out.flush();
  return out.good();
}

}  // namespace kvtest
