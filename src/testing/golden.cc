/*
 * Fills the placeholders in golden files so that expected output matches the build tree and the
 * names a test uses.
 */
#include "testing/golden.h"

#include <utility>

#include "testing/scratch_dir.h"
#include "testing/test_paths.h"

namespace kvtest {

std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  for (size_t pos = text.find(from); pos != std::string::npos;
       pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

std::string ExpectedUsageListing(std::string_view printer, std::string_view program) {
  std::string text = ReadFile(std::filesystem::path(KV_TOOL_TESTDATA_DIR) / "usage_listing.golden");
  text = ReplaceAll(std::move(text), "@ROOT@", TestRoot().string());
  text = ReplaceAll(std::move(text), "@PRINTER@", printer);
  return ReplaceAll(std::move(text), "@PROGRAM@", program);
}

}  // namespace kvtest
