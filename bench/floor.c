/* The floor of a rewriting run: the system calls a run of the tool makes to
 * rewrite one rc file durably, in the same order, with no parsing, no
 * checking and no C++ runtime. What the tool costs beyond this program is
 * what its own code and its runtime cost.
 *
 *   kv_floor FUNC_LIST RC_FOLDER RC_NAME MARKER_FOLDER MARKER_NAME
 *
 * It reads the function list, locks the rc file's folder, reads the rc file
 * and the folder's names, holds the signals, reads the marker folder's names
 * (removing what crashed runs left of the marker), writes the marker (the rc
 * path) through a new file, locked, synced and renamed over it, then
 * replaces the rc file with
 * a copy of its own bytes: backup link (checked to be the file read), new
 * file beside it with the old one's owner and mode (not writable by
 * others), write, sync, rename, folder sync, backup removed. Every file is
 * named relative to its folder's descriptor, as the tool does, and each
 * settings file is opened as the tool opens it: an O_PATH handle checked
 * for type, file system and size, then the same inode opened for reading
 * through /proc/self/fd. Last, the record of the change goes to the system
 * log, as the tool sends it. The tool makes thirteen calls more,
 * all from its C library's streams: fstat and fcntl when a stream is opened
 * on a descriptor or a folder, fstat for a stream's buffer size. Exits 0,
 * or 1 naming the step that failed. Built with _GNU_SOURCE, for
 * getdents64. */
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <syslog.h>
#include <unistd.h>

enum { kFileRoom = 4096, kNameRoom = 512 };

static int Fail(const char* pszStep) {
  perror(pszStep);
  return 1;
}

/* Opens the file at `pszName` (relative to `nDirFd`) for reading as the
 * tool opens a settings file: an O_PATH handle first, its type, file system
 * and size checked, then the same inode through /proc/self/fd. Its status
 * goes to `pStat`. Returns the descriptor, or -1. */
static int OpenSettingsFile(int nDirFd, const char* pszName, struct stat* pStat) {
  const int nPathFd = openat(nDirFd, pszName, O_PATH | O_CLOEXEC);
  if (nPathFd < 0) return -1;
  struct statfs fs;
  char szProc[32];
  int nFd = -1;
  if (fstat(nPathFd, pStat) == 0 && S_ISREG(pStat->st_mode) && fstatfs(nPathFd, &fs) == 0 &&
      fs.f_type != PROC_SUPER_MAGIC && fs.f_type != SYSFS_MAGIC && pStat->st_size <= kFileRoom &&
      snprintf(szProc, sizeof szProc, "/proc/self/fd/%d", nPathFd) < (int)sizeof szProc) {
    nFd = open(szProc, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  }
  close(nPathFd);
  return nFd;
}

/* Reads all of `nFd` into `pBuffer`, a block at a time, as the tool reads
 * a settings file. Returns the length, or -1. */
static ssize_t ReadWhole(int nFd, char* pBuffer) {
  size_t nLength = 0;
  ssize_t nRead = 0;
  while ((nRead = read(nFd, pBuffer + nLength, kFileRoom - nLength)) > 0) {
    nLength += (size_t)nRead;
    if (nLength == kFileRoom) return -1; /* larger than any settings file here */
  }
  return nRead < 0 ? -1 : (ssize_t)nLength;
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

/* Removes `pszEntry` if it is a regular file of this user that no run
 * holds locked, as the tool clears a crashed run's marker file. */
static void RemoveIfStale(int nDirFd, const char* pszEntry) {
  struct stat named;
  struct stat opened;
  if (fstatat(nDirFd, pszEntry, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) ||
      named.st_uid != geteuid()) {
    return;
  }
  const int nFd =
      openat(nDirFd, pszEntry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (nFd < 0) return;
  if (fstat(nFd, &opened) == 0 && opened.st_ino == named.st_ino &&
      flock(nFd, LOCK_EX | LOCK_NB) == 0) {
    unlinkat(nDirFd, pszEntry, 0);
  }
  close(nFd);
}

/* Reads the marker folder's names and removes the temporary files
 * "<name>.tmpXXXXXX" that crashed runs left. */
static int ClearMarkerFolder(int nDirFd, const char* pszName) {
  const int nFd = openat(nDirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (nFd < 0) return -1;
  const size_t nNameLength = strlen(pszName);
  /* As large as the C library's folder stream reads. */
  static union {
    struct dirent64 first;
    char aBytes[32768];
  } entries;
  ssize_t nRead = 0;
  while ((nRead = getdents64(nFd, entries.aBytes, sizeof entries.aBytes)) > 0) {
    for (ssize_t nAt = 0; nAt < nRead;) {
      const struct dirent64* pEntry = (const struct dirent64*)(entries.aBytes + nAt);
      nAt += pEntry->d_reclen;
      if (strncmp(pEntry->d_name, pszName, nNameLength) == 0 &&
          strncmp(pEntry->d_name + nNameLength, ".tmp", 4) == 0 &&
          strlen(pEntry->d_name) == nNameLength + 10) {
        RemoveIfStale(nDirFd, pEntry->d_name);
      }
    }
  }
  return (close(nFd) == 0 && nRead == 0) ? 0 : -1;
}

/* The marker through a new file in its folder, locked, synced and renamed
 * over its name, once what crashed runs left is gone. */
static int WriteMarker(const char* pszFolder, const char* pszName, const char* pszContent) {
  const int nDirFd = open(pszFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (nDirFd < 0) return -1;
  if (ClearMarkerFolder(nDirFd, pszName) != 0) {
    close(nDirFd);
    return -1;
  }
  char szTemp[kNameRoom];
  const int nFd = CreateTemp(nDirFd, pszName, szTemp);
  int nResult = -1;
  if (nFd >= 0) {
    const int bWritten = flock(nFd, LOCK_EX | LOCK_NB) == 0 &&
                         WriteAll(nFd, pszContent, strlen(pszContent)) == 0 &&
                         fchmod(nFd, 0777) == 0 && fsync(nFd) == 0;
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
  struct stat funcStat;
  const int nFuncFd = OpenSettingsFile(AT_FDCWD, argv[1], &funcStat);
  if (nFuncFd < 0 || ReadWhole(nFuncFd, aFunc) < 0 || close(nFuncFd) != 0) return Fail(argv[1]);

  const int nDirFd = open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (nDirFd < 0 || flock(nDirFd, LOCK_EX | LOCK_NB) != 0) return Fail(argv[2]);
  /* The rc file stays open until its backup is made. */
  struct stat rcStat;
  const int nRcFd = OpenSettingsFile(nDirFd, pszRcName, &rcStat);
  const ssize_t nRcLength = nRcFd < 0 ? -1 : ReadWhole(nRcFd, aRc);
  if (nRcLength < 0) return Fail(pszRcName);
  if (ScanFolder(nDirFd) != 0) return Fail("scan");

  /* Every asynchronous terminating signal, real-time ones included: by the
   * system call, as the C library's call leaves out signals 32 and 33. */
  const uint64_t nHeld =
      ~(uint64_t)0 & ~((1ULL << (SIGILL - 1)) | (1ULL << (SIGTRAP - 1)) | (1ULL << (SIGABRT - 1)) |
                       (1ULL << (SIGBUS - 1)) | (1ULL << (SIGFPE - 1)) | (1ULL << (SIGKILL - 1)) |
                       (1ULL << (SIGSEGV - 1)) | (1ULL << (SIGCHLD - 1)) | (1ULL << (SIGCONT - 1)) |
                       (1ULL << (SIGSTOP - 1)) | (1ULL << (SIGTSTP - 1)) | (1ULL << (SIGTTIN - 1)) |
                       (1ULL << (SIGTTOU - 1)) | (1ULL << (SIGURG - 1)) | (1ULL << (SIGXFSZ - 1)) |
                       (1ULL << (SIGWINCH - 1)) | (1ULL << (SIGSYS - 1)));
  uint64_t nPrevious = 0;
  if (syscall(SYS_rt_sigprocmask, SIG_BLOCK, &nHeld, &nPrevious, sizeof nHeld) != 0) {
    return Fail("rt_sigprocmask");
  }

  if (WriteMarker(argv[4], argv[5], szPath) != 0) return Fail(argv[5]);
  struct stat backupStat;
  if (linkat(nDirFd, pszRcName, nDirFd, szBackup, 0) != 0 ||
      fstatat(nDirFd, szBackup, &backupStat, AT_SYMLINK_NOFOLLOW) != 0 ||
      backupStat.st_ino != rcStat.st_ino || close(nRcFd) != 0) {
    return Fail(szBackup);
  }
  const int nFd = CreateTemp(nDirFd, pszRcName, szTemp);
  if (nFd < 0) return Fail("temporary file");
  if (fchown(nFd, rcStat.st_uid, rcStat.st_gid) != 0 ||
      fchmod(nFd, rcStat.st_mode & 07777 & ~(mode_t)S_IWOTH) != 0 ||
      WriteAll(nFd, aRc, (size_t)nRcLength) != 0 || fsync(nFd) != 0 || close(nFd) != 0 ||
      renameat(nDirFd, szTemp, nDirFd, pszRcName) != 0 || fsync(nDirFd) != 0) {
    return Fail(szTemp);
  }
  if (unlinkat(nDirFd, szBackup, 0) != 0) return Fail(szBackup);
  if (syscall(SYS_rt_sigprocmask, SIG_SETMASK, &nPrevious, NULL, sizeof nPrevious) != 0) {
    return Fail("rt_sigprocmask");
  }
  if (close(nDirFd) != 0) return Fail(argv[2]);
  /* The record of the change, once the lock is gone. */
  openlog("kv_floor", LOG_PID, LOG_LPR);
  syslog(LOG_NOTICE, "%s: Media Plain -> Glossy (uid=%u)", szPath, (unsigned)getuid());
  closelog();
  return 0;
}
