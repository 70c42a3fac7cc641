/*
 * Each function returns, as a path, a location fixed in the build by one macro.
 */
#include "testing/test_paths.h"

namespace kvtest {

std::filesystem::path TestRoot() { return KV_TEST_ROOT; }

std::filesystem::path ToolBinary() { return KV_TOOL_TESTROOT_BIN; }

std::filesystem::path SampleModelDir() { return KV_SAMPLE_MODEL_DIR; }

std::filesystem::path FuzzCorpusDir() { return KV_FUZZ_CORPUS_DIR; }

}  // namespace kvtest
