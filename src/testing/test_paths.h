// Test support: where the tests find the test variant of the tool, its root
// and the sample model, and the names the tool is started under.
#pragma once

#include <filesystem>

#include "kv_fixed_paths.h"

namespace kvtest {

// The installed commands are this prefix followed by the model name: the
// configured one, from the test variant's generated header.
inline constexpr const char* kPrefix = kToolPrefix;

// The root that the test variant uses in place of "/" for its fixed paths.
std::filesystem::path TestRoot();

// The test variant of the tool.
std::filesystem::path ToolBinary();

// The sample model's folder in the source tree: kvkx100func and kvkx100rc.
std::filesystem::path SampleModelDir();

// The fuzz targets' seed corpora in the source tree, one folder per target.
std::filesystem::path FuzzCorpusDir();

}  // namespace kvtest
