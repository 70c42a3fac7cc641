// Test support: reading a file or a stream whole.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace kvtest {

// Everything `pFile` yields from its current position to its end; nullopt
// when a read fails.
std::optional<std::string> ReadWholeStream(FILE* pFile);

// The whole content of the file at `path`; nullopt when it cannot be opened
// or read.
std::optional<std::string> ReadWholeFile(const std::filesystem::path& path);

}  // namespace kvtest
