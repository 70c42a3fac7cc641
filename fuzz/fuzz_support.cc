#include "fuzz_support.h"

#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "kvfiletool/fresh_record.h"
#include "kvfiletool/rc_info.h"

namespace kvfuzz {

void InvariantFailed(const char* pszCondition, const char* pszFile, int nLine) {
  char szMessage[512];
  std::snprintf(szMessage, sizeof szMessage, "fuzz invariant failed: %s (%s:%d)", pszCondition,
                pszFile, nLine);
  __sanitizer_report_error_summary(szMessage);
  std::abort();
}

UniqueFile OpenMemory(std::span<const uint8_t> data) {
  // fmemopen takes a plain pointer; a stream opened "r" never writes to it.
  // An empty input may come without a buffer, which fmemopen refuses.
  static uint8_t empty = 0;
  auto* pBuf = data.empty() ? &empty : const_cast<uint8_t*>(data.data());
  UniqueFile pFile(::fmemopen(pBuf, data.size(), "r"));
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

// Changes the file, not the handle; const would mislead.
void InputFile::Assign(std::span<const uint8_t> data) {  // NOLINT(readability-make-member-function-const)
  if (::ftruncate(nFd_, 0) != 0) InvariantFailed("ftruncate", __FILE__, __LINE__);
  size_t nDone = 0;
  while (nDone < data.size()) {
    const ssize_t n = ::pwrite(nFd_, data.data() + nDone, data.size() - nDone,
                               static_cast<off_t>(nDone));
    if (n <= 0) InvariantFailed("pwrite", __FILE__, __LINE__);
    nDone += static_cast<size_t>(n);
  }
}

namespace {

struct ScratchOwner {
  ScratchOwner() {
    // The writer syncs every file it commits; on tmpfs that costs nothing,
    // which keeps the round trip at thousands of runs a second.
    char szShm[] = "/dev/shm/kvfuzz-XXXXXX";
    char szTmp[] = "/tmp/kvfuzz-XXXXXX";
    const char* pszDir = ::mkdtemp(szShm);
    if (pszDir == nullptr) pszDir = ::mkdtemp(szTmp);
    if (pszDir == nullptr) InvariantFailed("mkdtemp", __FILE__, __LINE__);
    path = pszDir;
  }
  ~ScratchOwner() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

}  // namespace

const std::string& ScratchFolder() {
  static const ScratchOwner owner;
  return owner.path;
}

void ResetModelRecord() {
  ResetRcInfoForTest();
  std::snprintf(g_RcInfo.szModel, sizeof g_RcInfo.szModel, "%s", kModelName);
  std::snprintf(g_RcInfo.szPrinter, sizeof g_RcInfo.szPrinter, "%s", kModelName);
}

}  // namespace kvfuzz
