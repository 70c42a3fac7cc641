// Test support: stdio streams in memory, to feed the stream-level readers
// and to collect what a function prints.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "os/handles.h"

namespace kvtest {

// A read-only stream over `content`, which must outlive it. Null when the
// stream cannot be made.
UniqueFile OpenMemoryStream(std::string_view content);

// A stream that collects what is written to it.
class MemoryOutput {
 public:
  MemoryOutput();  // aborts when the stream cannot be made
  MemoryOutput(const MemoryOutput&) = delete;
  MemoryOutput& operator=(const MemoryOutput&) = delete;
  ~MemoryOutput();

  FILE* Get() const { return pFile_; }

  // Everything written so far; flushes the stream first.
  std::string Text();

 private:
  char* pszBuf_ = nullptr;
  size_t nSize_ = 0;
  FILE* pFile_ = nullptr;
};

}  // namespace kvtest
