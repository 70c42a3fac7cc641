/* The floor of a rewriting run: the system calls a run of the tool makes to
 * rewrite one rc file durably, in the same order, with no parsing, no
 * checking and no C++ runtime. What the tool costs beyond this program is
 * what its own code and its runtime cost.
 *
 *   kv_floor FUNC_LIST RC_FOLDER RC_NAME MARKER
 *
 * It reads the function list and the rc file, writes the marker (the rc
 * path) through a new file renamed over it, then replaces the rc file with a
 * copy of its own bytes: backup link, new file beside it, write, mode, sync,
 * rename, folder sync, backup removed. Exits 0, or 1 naming the step that
 * failed. Built with _GNU_SOURCE, for getdents64 and mkostemp. */
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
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
 * tool reads a settings file: until end of file, a block at a time. Returns
 * the length, or -1. */
static ssize_t ReadWhole(int nDirFd, const char* pszName, char* pBuffer) {
  const int nFd = openat(nDirFd, pszName, O_RDONLY | O_CLOEXEC);
  if (nFd < 0) return -1;
  size_t nLength = 0;
  for (;;) {
    const ssize_t nRead = read(nFd, pBuffer + nLength, kFileRoom - nLength);
    if (nRead < 0 || (nRead > 0 && nLength + (size_t)nRead == kFileRoom)) {
      close(nFd);
      return -1;
    }
    if (nRead == 0) break;
    nLength += (size_t)nRead;
  }
  return close(nFd) == 0 ? (ssize_t)nLength : -1;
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

/* Creates "<rc>.tmpXXXXXX" in the folder, exclusively and never through a
 * link, with six random letters; its name goes to `szTemp`. */
static int CreateTemp(int nDirFd, const char* pszRcName, char* szTemp) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int nTry = 0; nTry < 100; ++nTry) {
    unsigned char aRandom[6];
    if (getrandom(aRandom, sizeof aRandom, 0) != (ssize_t)sizeof aRandom) return -1;
    char szSuffix[7];
    for (size_t i = 0; i < sizeof aRandom; ++i) szSuffix[i] = kLetters[aRandom[i] % 62];
    szSuffix[6] = '\0';
    snprintf(szTemp, kNameRoom, "%s.tmp%s", pszRcName, szSuffix);
    const int nFd = openat(nDirFd, szTemp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (nFd >= 0) return nFd;
  }
  return -1;
}

/* The marker through a new file in its folder, renamed over its name. */
static int WriteMarker(const char* pszMarker, const char* pszContent) {
  char szTemp[kNameRoom];
  if (snprintf(szTemp, sizeof szTemp, "%s.tmpXXXXXX", pszMarker) >= (int)sizeof szTemp) return -1;
  const int nFd = mkostemp(szTemp, O_CLOEXEC);
  if (nFd < 0) return -1;
  if (WriteAll(nFd, pszContent, strlen(pszContent)) != 0 || fchmod(nFd, 0777) != 0) {
    close(nFd);
    unlink(szTemp);
    return -1;
  }
  if (close(nFd) != 0 || rename(szTemp, pszMarker) != 0) {
    unlink(szTemp);
    return -1;
  }
  return 0;
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fputs("usage: kv_floor FUNC_LIST RC_FOLDER RC_NAME MARKER\n", stderr);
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
  if (ReadWhole(AT_FDCWD, argv[1], aFunc) < 0) return Fail(argv[1]);

  const int nDirFd = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (nDirFd < 0 || flock(nDirFd, LOCK_EX | LOCK_NB) != 0) return Fail(argv[2]);
  const ssize_t nRcLength = ReadWhole(nDirFd, pszRcName, aRc);
  if (nRcLength < 0) return Fail(pszRcName);
  if (ScanFolder(nDirFd) != 0) return Fail("scan");
  if (WriteMarker(argv[4], szPath) != 0) return Fail(argv[4]);

  sigset_t held;
  sigset_t previous;
  sigemptyset(&held);
  for (const int* pSignal = (const int[]){SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGUSR1,
                                           SIGUSR2, SIGALRM, 0};
       *pSignal != 0; ++pSignal) {
    sigaddset(&held, *pSignal);
  }
  if (sigprocmask(SIG_BLOCK, &held, &previous) != 0) return Fail("sigprocmask");

  if (linkat(nDirFd, pszRcName, nDirFd, szBackup, 0) != 0) return Fail(szBackup);
  const int nFd = CreateTemp(nDirFd, pszRcName, szTemp);
  if (nFd < 0) return Fail("temporary file");
  if (WriteAll(nFd, aRc, (size_t)nRcLength) != 0 || fchmod(nFd, 0666) != 0 || fsync(nFd) != 0 ||
      close(nFd) != 0 || renameat(nDirFd, szTemp, nDirFd, pszRcName) != 0 || fsync(nDirFd) != 0) {
    return Fail(szTemp);
  }
  if (unlinkat(nDirFd, szBackup, 0) != 0) return Fail(szBackup);
  if (sigprocmask(SIG_SETMASK, &previous, NULL) != 0) return Fail("sigprocmask");
  return close(nDirFd) == 0 ? 0 : Fail(argv[2]);
}
