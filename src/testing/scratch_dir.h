// Test support: per-test scratch folders and whole-file helpers that fail
// the running test when a file cannot be read or written.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kvtest {

// A fresh, empty folder for the running test, inside the build tree, named
// after the test so that tests running in parallel never share one.
std::filesystem::path ScratchDir();

// The whole content of `path`; fails the test when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// Creates or replaces `path` with `content`, creating missing parent folders.
void WriteFile(const std::filesystem::path& path, std::string_view content);

}  // namespace kvtest
