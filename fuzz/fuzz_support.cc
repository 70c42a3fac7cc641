#include "fuzz_support.h"

#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "testing/memory_stream.h"
#include "testing/temp_folder.h"

namespace kvfuzz {

void InvariantFailed(const char* pszCondition, const char* pszFile, int nLine) {
  char szMessage[512];
  std::snprintf(szMessage, sizeof szMessage, "fuzz invariant failed: %s (%s:%d)", pszCondition,
                pszFile, nLine);
  __sanitizer_report_error_summary(szMessage);
  std::abort();
}

UniqueFile OpenMemory(std::span<const uint8_t> data) {
  UniqueFile pFile = kvtest::OpenMemoryStream(
      std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  if (!pFile) InvariantFailed("fmemopen", __FILE__, __LINE__);
  return pFile;
}

InputFile::InputFile() {
  nFd_ = ::memfd_create("kvfuzz-input", MFD_CLOEXEC);
  if (nFd_ < 0) InvariantFailed("memfd_create", __FILE__, __LINE__);
  path_ = "/proc/self/fd/" + std::to_string(nFd_);
}

InputFile::~InputFile() {
  if (nFd_ >= 0) ::close(nFd_);
}

// Changes the file, not the handle; const would mislead. (The mark on a line
// of its own stays where it belongs however the formatter breaks the line.)
// NOLINTNEXTLINE(readability-make-member-function-const)
void InputFile::Assign(std::span<const uint8_t> data) {
  if (::ftruncate(nFd_, 0) != 0) InvariantFailed("ftruncate", __FILE__, __LINE__);
  size_t nDone = 0;
  while (nDone < data.size()) {
    const ssize_t n =
        ::pwrite(nFd_, data.data() + nDone, data.size() - nDone, static_cast<off_t>(nDone));
    if (n <= 0) InvariantFailed("pwrite", __FILE__, __LINE__);
    nDone += static_cast<size_t>(n);
  }
}

const std::string& ScratchFolder() {
  // The writer syncs every file it commits; on tmpfs that costs nothing,
  // which keeps the round trip at thousands of runs a second.
  static const kvtest::TempFolder folder({"/dev/shm", "/tmp"}, "kvfuzz-");
  return folder.Path();
}

}  // namespace kvfuzz
