// Shared helpers of the fuzz targets: a read stream over the input for the
// readers' stream level, a per-process in-memory file that the file-level
// readers open by path, a scratch folder for the writer, and an invariant
// check that libFuzzer records as a crash. The test support they share with
// the unit tests is in src/testing/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "os/handles.h"

// Fails the run with the condition's text in the sanitizer's report (which
// stays visible even when libFuzzer closes the target's stdout/stderr) and
// aborts, so libFuzzer saves the input as a crash artifact.
#define FUZZ_CHECK(cond) \
  ((cond) ? static_cast<void>(0) : kvfuzz::InvariantFailed(#cond, __FILE__, __LINE__))

namespace kvfuzz {

[[noreturn]] void InvariantFailed(const char* pszCondition, const char* pszFile, int nLine);

// A read-only stream over `data`, which must outlive it.
UniqueFile OpenMemory(std::span<const uint8_t> data);

// One anonymous in-memory file per process; Path() opens it anew through
// /proc/self/fd, so the readers see an ordinary regular file.
class InputFile {
 public:
  InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // Replaces the whole content with `data`. Not const: it changes the file.
  void Assign(std::span<const uint8_t> data);
  const char* Path() const { return path_.c_str(); }

 private:
  int nFd_ = -1;
  std::string path_;
};

// A private folder (in /dev/shm, else /tmp) for files the code under test
// writes; removed with everything in it when the process ends normally.
const std::string& ScratchFolder();

// The model the targets' records are named after, as a run started as
// kvinkjetopt_fuzzmodel would name them (kvtest::ResetRcInfo).
inline constexpr const char* kModelName = "fuzzmodel";

}  // namespace kvfuzz
