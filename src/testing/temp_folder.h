// Test support: a private folder outside the build tree for programs that
// run without GoogleTest (fuzz targets, benchmarks).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kvtest {

// A new folder "<parent>/<prefix>XXXXXX" (mkdtemp) under the first of
// `parents` where one can be made; removed with everything in it when the
// object goes. Aborts when none of the parents allows it.
class TempFolder {
 public:
  TempFolder(const std::vector<std::string>& parents, std::string_view prefix);
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder();

  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace kvtest
