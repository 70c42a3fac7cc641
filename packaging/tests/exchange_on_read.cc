// The uninstall checks' attacker: waits until a file of FOLDER has been
// read and closed (the uninstall's hash of an entry), then exchanges the
// names A and B at once, so that whatever the reader does next by path
// lands on the other side.
//
//   kv_exchange_on_read FOLDER A B SECONDS
//
// Prints "watching" once the watch is set, then "exchanged after reading
// NAME" and exits 0; exits 3 when nothing of FOLDER is read within SECONDS,
// 1 on an error.

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Closes the descriptor it was given.
class OwnedFd {
 public:
  explicit OwnedFd(int nFd) : nFd_(nFd) {}
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  ~OwnedFd() {
    if (nFd_ >= 0) ::close(nFd_);
  }
  int Get() const { return nFd_; }

 private:
  int nFd_;
};

int Fail(const char* pszWhat) {
  std::fprintf(stderr, "kv_exchange_on_read: %s: %s\n", pszWhat, std::strerror(errno));
  return 1;
}

// The name of the first event in `buf` that closes a file of the folder
// read-only, or empty when there is none.
std::string ReadClosedName(const char* pBuf, ssize_t nLength) {
  for (ssize_t nAt = 0; nAt < nLength;) {
    inotify_event event{};
    std::memcpy(&event, pBuf + nAt, sizeof event);
    // The folder's own listing is no read of an entry.
    if ((event.mask & IN_CLOSE_NOWRITE) != 0 && (event.mask & IN_ISDIR) == 0 && event.len > 0) {
      const char* pszName = pBuf + nAt + sizeof event;
      return std::string(pszName, ::strnlen(pszName, event.len));
    }
    nAt += static_cast<ssize_t>(sizeof event + event.len);
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: kv_exchange_on_read FOLDER A B SECONDS\n");
    return 2;
  }
  const char* pszFolder = argv[1];
  const char* pszA = argv[2];
  const char* pszB = argv[3];
  char* pszEnd = nullptr;
  const long nSeconds = std::strtol(argv[4], &pszEnd, 10);
  if (pszEnd == argv[4] || *pszEnd != '\0' || nSeconds <= 0 || nSeconds > 3600) {
    std::fprintf(stderr, "kv_exchange_on_read: SECONDS must be 1 to 3600, not %s\n", argv[4]);
    return 2;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(nSeconds);

  const OwnedFd notify(::inotify_init1(IN_CLOEXEC));
  if (notify.Get() < 0) return Fail("inotify_init1");
  if (::inotify_add_watch(notify.Get(), pszFolder, IN_CLOSE_NOWRITE) < 0) {
    return Fail(pszFolder);
  }
  if (std::puts("watching") == EOF || std::fflush(stdout) != 0) return Fail("stdout");

  alignas(inotify_event) std::array<char, 4096> buf{};
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return 3;
    pollfd wait{notify.Get(), POLLIN, 0};
    const int nReady = ::poll(&wait, 1, static_cast<int>(left.count()));
    if (nReady < 0 && errno != EINTR) return Fail("poll");
    if (nReady <= 0) continue;
    const ssize_t nLength = ::read(notify.Get(), buf.data(), buf.size());
    if (nLength < 0) return Fail("read");
    const std::string name = ReadClosedName(buf.data(), nLength);
    if (name.empty()) continue;
    if (::renameat2(AT_FDCWD, pszA, AT_FDCWD, pszB, RENAME_EXCHANGE) != 0) {
      return Fail("renameat2");
    }
    if (std::printf("exchanged after reading %s\n", name.c_str()) < 0 || std::fflush(stdout) != 0) {
      return Fail("stdout");
    }
    return 0;
  }
}
