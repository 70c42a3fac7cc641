/*
 * Makes the folder under the first parent that accepts it, and removes it with its contents on
 * destruction.
 */
#include "testing/temp_folder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace kvtest {

TempFolder::TempFolder(const std::vector<std::string>& parents, std::string_view prefix) {
  for (const std::string& parent : parents) {
    std::string pattern = parent + "/" + std::string(prefix) + "XXXXXX";
    // mkdtemp replaces the XXXXXX in the buffer itself, so pattern becomes the new folder's name.
    if (::mkdtemp(pattern.data()) != nullptr) {
      path_ = std::move(pattern);
      return;
    }
  }
  std::fprintf(stderr, "kvtest: cannot create a folder %.*sXXXXXX in any of %zu places\n",
               static_cast<int>(prefix.size()), prefix.data(), parents.size());
  std::abort();
}

TempFolder::~TempFolder() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace kvtest
