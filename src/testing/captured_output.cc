/*
 * Redirects a stdio stream into a std::tmpfile file and later puts it back. The constructor
 * flushes, saves a dup of the stream's descriptor and dup2s the file over it; Restore flushes
 * again and dup2s the saved copy back; Finish restores, rewinds and reads the file.
 */
#include "testing/captured_output.h"

#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "testing/whole_file.h"

namespace kvtest {

namespace {

[[noreturn]] void Fail(const char* pszWhat) {
  std::perror(pszWhat);
  std::abort();
}

}  // namespace

CapturedOutput::CapturedOutput(FILE* pStream) : pStream_(pStream), pCapture_(std::tmpfile()) {
  // What stdio holds so far belongs to the stream as it was.
  if (std::fflush(pStream_) != 0) Fail("kvtest: fflush");
  if (!pCapture_) Fail("kvtest: tmpfile");
  nSavedFd_ = ::dup(::fileno(pStream_));
  if (nSavedFd_ < 0 || ::dup2(::fileno(pCapture_.get()), ::fileno(pStream_)) < 0) {
    Fail("kvtest: dup");
  }
}

CapturedOutput::~CapturedOutput() { Restore(); }

void CapturedOutput::Restore() {
  // nSavedFd_ at -1 marks the stream as restored, so Finish followed by the destructor restores
  // only once.
  if (nSavedFd_ < 0) return;
  static_cast<void>(std::fflush(pStream_));
  const bool bRestored = ::dup2(nSavedFd_, ::fileno(pStream_)) >= 0;
  ::close(nSavedFd_);
  nSavedFd_ = -1;
  if (!bRestored) Fail("kvtest: dup2");
}

std::string CapturedOutput::Finish() {
  Restore();
  std::rewind(pCapture_.get());
  std::optional<std::string> text = ReadWholeStream(pCapture_.get());
  if (!text) Fail("kvtest: reading the captured output");
  return std::move(*text);
}

}  // namespace kvtest
