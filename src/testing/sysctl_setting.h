// Test support: a kernel setting under /proc/sys, set for one test and
// restored after it.
#pragma once

#include <filesystem>
#include <string>

namespace kvtest {

class SysctlSetting {
 public:
  explicit SysctlSetting(std::filesystem::path path);
  SysctlSetting(const SysctlSetting&) = delete;
  SysctlSetting& operator=(const SysctlSetting&) = delete;
  ~SysctlSetting();

  // True when the setting now has `value`.
  bool Set(const std::string& value);

 private:
  bool Write(const std::string& value) const;

  std::filesystem::path path_;
  std::string old_;
  bool bKnown_ = false;
  bool bChanged_ = false;
};

}  // namespace kvtest
