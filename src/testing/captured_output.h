// Test support: what the process writes to its standard error or output
// while a test runs code that prints there.
#pragma once

#include <cstdio>
#include <string>

#include "os/handles.h"

namespace kvtest {

// Sends `pStream` (stderr or stdout) to a temporary file from construction
// to Finish(), through stdio and its descriptor alike, so output of child
// processes forked meanwhile is caught too. Setup failures abort.
class CapturedOutput {
 public:
  explicit CapturedOutput(FILE* pStream = stderr);
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;
  ~CapturedOutput();  // puts the stream back if Finish() was not called

  // Puts the stream back and returns everything written to it meanwhile.
  std::string Finish();

 private:
  void Restore();

  FILE* pStream_;
  int nSavedFd_ = -1;
  UniqueFile pCapture_;
};

}  // namespace kvtest
