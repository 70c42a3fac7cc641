/*
 * Gives each test a fresh folder named after it, and reads or writes whole files, reporting
 * failures through gtest instead of returning them.
 */
#include "testing/scratch_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "testing/whole_file.h"

namespace kvtest {

std::filesystem::path ScratchDir() {
  const ::testing::TestInfo* pInfo = ::testing::UnitTest::GetInstance()->current_test_info();
  // Outside a running test the folder is named no_test.
  std::string name = pInfo != nullptr ? std::string(pInfo->test_suite_name()) + "." + pInfo->name()
                                      : std::string("no_test");
  for (char& c : name) {
    // Parameterized tests have '/' in their names, which would otherwise nest folders.
    if (c == '/') c = '_';
  }
  std::filesystem::path dir = std::filesystem::path(KV_SCRATCH_ROOT) / name;
  // Clears what a previous run left, so the folder is empty.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::optional<std::string> content = ReadWholeFile(path);
  // A non-fatal expectation: the test goes on with an empty text.
  EXPECT_TRUE(content.has_value()) << "cannot read " << path;
  return content.value_or("");
}

void WriteFile(const std::filesystem::path& path, std::string_view content) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // ASSERT returns only from WriteFile; the caller keeps running.
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

}  // namespace kvtest
