// Test support for the end-to-end tests of the tool: a model's files in the
// test root, the texts they hold, and a fixture that runs the test variant.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "testing/spawn.h"
#include "testing/test_paths.h"

namespace kvtest {

// A function list that offers a few items of each configurable row and a
// range for every number.
extern const char kFuncText[];

// An rc file for `printer`, deliberately not in the written form: a rewrite
// always shows.
std::string RcText(std::string_view printer);

// What the writer makes of RcText.
std::string CanonicalRc(std::string_view printer);

// `text` with the value of its line "key=..." replaced.
std::string WithLine(std::string text, const std::string& key, const std::string& value);

std::filesystem::path PrintersDir();
std::filesystem::path FuncFile(const std::string& model);
std::filesystem::path RcFile(const std::string& model);
std::filesystem::path MarkerFile(const std::string& model);
std::filesystem::path WithOld(const std::filesystem::path& path);

// The names in `dir`, sorted.
std::vector<std::string> FolderNames(const std::filesystem::path& dir);

// A prefix laid out under `root` as an install lays it out: the commands
// and the checker in bin/, the one program where the build puts it from
// there (kProgramFromCommandFolder), made a stand-in file.
struct InstallLayout {
  explicit InstallLayout(const std::filesystem::path& root);

  // bin/<prefix><model> as the install makes it: a relative link to the
  // program.
  void LinkCommand(const std::string& model) const;

  std::filesystem::path bin;
  std::filesystem::path program;
};

// Each test uses model names of its own, so tests can run side by side.
class ToolRunTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // A fresh model folder with the given files (none when empty) and no marker.
  static void Install(const std::string& model, std::string_view func, std::string_view rc);

  // Runs the test variant started as `argv0`, in the scratch folder unless
  // the options name another.
  SpawnResult Run(const std::string& argv0, const std::vector<std::string>& args,
                  SpawnOptions options = {}) const;

  std::filesystem::path scratch_;  // the running test's scratch folder
};

}  // namespace kvtest
