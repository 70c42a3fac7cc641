#include "testing/memory_stream.h"

#include <cstdlib>

namespace kvtest {

UniqueFile OpenMemoryStream(std::string_view content) {
  // fmemopen takes a plain pointer; a stream opened "r" never writes to it.
  // An empty text may come without a buffer, which fmemopen refuses.
  static char empty = 0;
  char* pBuf = content.empty() ? &empty : const_cast<char*>(content.data());
  return UniqueFile(::fmemopen(pBuf, content.size(), "r"));
}

MemoryOutput::MemoryOutput() : pFile_(::open_memstream(&pszBuf_, &nSize_)) {
  if (pFile_ == nullptr) {
    std::perror("kvtest: open_memstream");
    std::abort();
  }
}

MemoryOutput::~MemoryOutput() {
  std::fclose(pFile_);
  std::free(pszBuf_);  // NOLINT(cppcoreguidelines-no-malloc): open_memstream's buffer
}

std::string MemoryOutput::Text() {
  // The buffer and its size are brought up to date by the flush.
  static_cast<void>(std::fflush(pFile_));
  return std::string(pszBuf_, nSize_);
}

}  // namespace kvtest
