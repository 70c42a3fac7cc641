/* The floor of a rewriting run: the system calls a run of the tool makes to
 * rewrite one rc file durably, in the same order, with no parsing, no
 * checking and no C++ runtime. What the tool costs beyond this program is
 * what its own code and its runtime cost.
 *
 *   kv_floor FUNC_LIST RC_FOLDER RC_NAME MARKER_FOLDER MARKER_NAME
 *
 * It reads the function list, locks the rc file's folder, reads the rc file
 * and the folder's names, holds the signals, writes the marker (the rc
 * path) through a new file renamed over it, then replaces the rc file with
 * a copy of its own bytes: backup link, new file beside it with the old
 * one's owner and mode (not writable by others), write, sync, rename,
 * folder sync, backup removed. Every file is named relative to its
 * folder's descriptor, as the tool does. The tool makes ten calls more,
 * all from its C library's streams: fstat and fcntl when a stream is opened
 * on a descriptor or a folder, fstat for a stream's buffer size. Exits 0,
 * or 1 naming the step that failed. Built with _GNU_SOURCE, for
 * getdents64. */
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kFileRoom = 4096, kNameRoom = 512 };

static int Fail(const char* pszStep) {
  perror(pszStep);
  return 1;
}

/* Reads the file at `pszName` (relative to `nDirFd`) into `pBuffer`, as the
 * tool reads a settings file: until end of file, a block at a time; its
 * status goes to `pStat` where that is given. Returns the length, or -1. */
static ssize_t ReadWhole(int nDirFd, const char* pszName, char* pBuffer, struct stat* pStat) {
  const int nFd = openat(nDirFd, pszName, O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (nFd < 0) return -1;
  size_t nLength = 0;
  ssize_t nRead = 0;
  if (pStat != NULL && fstat(nFd, pStat) != 0) nRead = -1;
  while (nRead >= 0 && (nRead = read(nFd, pBuffer + nLength, kFileRoom - nLength)) > 0) {
    nLength += (size_t)nRead;
    if (nLength == kFileRoom) nRead = -1;  /* larger than any settings file here */
  }
  if (close(nFd) != 0 || nRead < 0) return -1;
  return (ssize_t)nLength;
}

/* Writes all of `pData` to `nFd`. */
static int WriteAll(int nFd, const char* pData, size_t nLength) {
  while (nLength > 0) {
    const ssize_t nWritten = write(nFd, pData, nLength);
    if (nWritten <= 0) return -1;
    pData += nWritten;
    nLength -= (size_t)nWritten;
  }
  return 0;
}

/* Reads the folder's names to the end, as the search for stale backup and
 * temporary files does. */
static int ScanFolder(int nDirFd) {
  const int nFd = openat(nDirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (nFd < 0) return -1;
  char aEntries[8192];
  ssize_t nRead = 0;
  while ((nRead = getdents64(nFd, aEntries, sizeof aEntries)) > 0) {
  }
  return (close(nFd) == 0 && nRead == 0) ? 0 : -1;
}

/* Creates "<name>.tmpXXXXXX" in the folder, exclusively and never through
 * a link, with six random letters; its name goes to `szTemp`. */
static int CreateTemp(int nDirFd, const char* pszName, char* szTemp) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int nTry = 0; nTry < 100; ++nTry) {
    unsigned char aRandom[6];
    if (getrandom(aRandom, sizeof aRandom, GRND_NONBLOCK) != (ssize_t)sizeof aRandom) return -1;
    char szSuffix[sizeof aRandom + 1];
    for (size_t i = 0; i < sizeof aRandom; ++i) szSuffix[i] = kLetters[aRandom[i] % 62];
    szSuffix[sizeof aRandom] = '\0';
    if (snprintf(szTemp, kNameRoom, "%s.tmp%s", pszName, szSuffix) >= kNameRoom) return -1;
    const int nFd = openat(nDirFd, szTemp,
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (nFd >= 0) return nFd;
  }
  return -1;
}

/* The marker through a new file in its folder, renamed over its name. */
static int WriteMarker(const char* pszFolder, const char* pszName, const char* pszContent) {
  const int nDirFd = open(pszFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (nDirFd < 0) return -1;
  char szTemp[kNameRoom];
  const int nFd = CreateTemp(nDirFd, pszName, szTemp);
  int nResult = -1;
  if (nFd >= 0) {
    const int bWritten = WriteAll(nFd, pszContent, strlen(pszContent)) == 0 && fchmod(nFd, 0777) == 0;
    if (close(nFd) == 0 && bWritten && renameat(nDirFd, szTemp, nDirFd, pszName) == 0) {
      nResult = 0;
    } else {
      unlinkat(nDirFd, szTemp, 0);
    }
  }
  return (close(nDirFd) == 0) ? nResult : -1;
}

int main(int argc, char** argv) {
  if (argc != 6) {
    fputs("usage: kv_floor FUNC_LIST RC_FOLDER RC_NAME MARKER_FOLDER MARKER_NAME\n", stderr);
    return 2;
  }
  const char* pszRcName = argv[3];
  static char aFunc[kFileRoom];
  static char aRc[kFileRoom];
  char szPath[kNameRoom];
  char szBackup[kNameRoom];
  char szTemp[kNameRoom];
  if (snprintf(szPath, sizeof szPath, "%s/%s", argv[2], pszRcName) >= (int)sizeof szPath ||
      snprintf(szBackup, sizeof szBackup, "%s.old", pszRcName) >= (int)sizeof szBackup) {
    return Fail("names");
  }

  struct sigaction ignore;
  memset(&ignore, 0, sizeof ignore);
  ignore.sa_handler = SIG_IGN;
  if (sigaction(SIGXFSZ, &ignore, NULL) != 0) return Fail("sigaction");
  if (ReadWhole(AT_FDCWD, argv[1], aFunc, NULL) < 0) return Fail(argv[1]);

  const int nDirFd = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (nDirFd < 0 || flock(nDirFd, LOCK_EX | LOCK_NB) != 0) return Fail(argv[2]);
  struct stat rcStat;
  const ssize_t nRcLength = ReadWhole(nDirFd, pszRcName, aRc, &rcStat);
  if (nRcLength < 0) return Fail(pszRcName);
  if (ScanFolder(nDirFd) != 0) return Fail("scan");

  sigset_t held;
  sigset_t previous;
  sigemptyset(&held);
  static const int kHeld[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM};
  for (size_t i = 0; i < sizeof kHeld / sizeof kHeld[0]; ++i) sigaddset(&held, kHeld[i]);
  if (sigprocmask(SIG_BLOCK, &held, &previous) != 0) return Fail("sigprocmask");

  if (WriteMarker(argv[4], argv[5], szPath) != 0) return Fail(argv[5]);
  if (linkat(nDirFd, pszRcName, nDirFd, szBackup, 0) != 0) return Fail(szBackup);
  const int nFd = CreateTemp(nDirFd, pszRcName, szTemp);
  if (nFd < 0) return Fail("temporary file");
  if (fchown(nFd, rcStat.st_uid, rcStat.st_gid) != 0 || fchmod(nFd, rcStat.st_mode & 07777 & ~(mode_t)S_IWOTH) != 0 ||
      WriteAll(nFd, aRc, (size_t)nRcLength) != 0 || fsync(nFd) != 0 || close(nFd) != 0 ||
      renameat(nDirFd, szTemp, nDirFd, pszRcName) != 0 || fsync(nDirFd) != 0) {
    return Fail(szTemp);
  }
  if (unlinkat(nDirFd, szBackup, 0) != 0) return Fail(szBackup);
  if (sigprocmask(SIG_SETMASK, &previous, NULL) != 0) return Fail("sigprocmask");
  return close(nDirFd) == 0 ? 0 : Fail(argv[2]);
}
