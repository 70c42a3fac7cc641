// Test support: expected outputs kept as files beside the tests, with
// placeholders for what depends on the build tree or the test.
#pragma once

#include <string>
#include <string_view>

namespace kvtest {

// `text` with every occurrence of `from` replaced by `to`.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to);

// The usage listing that the test variant must print for `printer`, started
// as `program`: the hand-written golden file with its placeholders filled.
std::string ExpectedUsageListing(std::string_view printer, std::string_view program);

}  // namespace kvtest
