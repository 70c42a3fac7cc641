// Replaces a file in one of two wrong ways, for the power-loss test to
// catch (it must tell them from the tool's way):
//
//   kv_wrong_rewriter rename-without-sync PATH CONTENT
//       a new file beside PATH, written and renamed over it; nothing synced
//   kv_wrong_rewriter in-place PATH CONTENT
//       PATH truncated, written through and synced
//
// Exits 0, or 1 naming the call that failed.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

bool WriteAllTo(int nFd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t nWritten = ::write(nFd, content.data(), content.size());
    if (nWritten <= 0) return false;
    content.remove_prefix(static_cast<size_t>(nWritten));
  }
  return true;
}

int Fail(const char* pszWhat) {
  std::perror(pszWhat);
  return 1;
}

int RenameWithoutSync(const std::string& path, std::string_view content) {
  const std::string temp = path + ".new";
  const int nFd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (nFd < 0) return Fail("open");
  const bool bWritten = WriteAllTo(nFd, content);
  if (::close(nFd) != 0 || !bWritten) return Fail("write");
  if (::rename(temp.c_str(), path.c_str()) != 0) return Fail("rename");
  return 0;
}

int InPlace(const std::string& path, std::string_view content) {
  const int nFd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (nFd < 0) return Fail("open");
  const bool bWritten = WriteAllTo(nFd, content) && ::fsync(nFd) == 0;
  if (::close(nFd) != 0 || !bWritten) return Fail("write");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: kv_wrong_rewriter rename-without-sync|in-place PATH CONTENT\n", stderr);
    return 2;
  }
  const std::string_view mode(argv[1]);
  if (mode == "rename-without-sync") return RenameWithoutSync(argv[2], argv[3]);
  if (mode == "in-place") return InPlace(argv[2], argv[3]);
  std::fputs("unknown mode\n", stderr);
  return 2;
}
