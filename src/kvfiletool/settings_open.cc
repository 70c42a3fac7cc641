#include "kvfiletool/settings_open.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <string_view>

namespace {

// Not in every linux/magic.h (bookworm's lacks them).
constexpr uint32_t kConfigfsMagic = 0x62656570;
constexpr uint32_t kFusectlMagic = 0x65735543;
constexpr uint32_t kMqueueMagic = 0x19800202;
constexpr uint32_t kRpcPipefsMagic = 0x67596969;
constexpr uint32_t kNfsdMagic = 0x6e667364;

// The kernel's own file systems. Their "regular" files are views of the
// kernel's state, and reading one can act: a trace pipe hands out its
// events once, a cgroup or namespace file reports another process's
// state, a control file of nfsd or rpc_pipefs answers a request. None
// holds a settings file, whatever path leads to it. Whether a file is
// refused depends only on the type of the file system that holds it, so a
// path through /proc/<pid>/root that reaches an ordinary file stays
// ordinary.
constexpr std::array<uint32_t, 34> kKernelFileSystems = {
    PROC_SUPER_MAGIC,     SYSFS_MAGIC,          TRACEFS_MAGIC,         DEBUGFS_MAGIC,
    CGROUP_SUPER_MAGIC,   CGROUP2_SUPER_MAGIC,  kConfigfsMagic,        SECURITYFS_MAGIC,
    BPF_FS_MAGIC,         PSTOREFS_MAGIC,       EFIVARFS_MAGIC,        SELINUX_MAGIC,
    SMACK_MAGIC,          AAFS_MAGIC,           kFusectlMagic,         BINFMTFS_MAGIC,
    DEVPTS_SUPER_MAGIC,   kMqueueMagic,         HUGETLBFS_MAGIC,       NSFS_MAGIC,
    RDTGROUP_SUPER_MAGIC, OPENPROM_SUPER_MAGIC, USBDEVICE_SUPER_MAGIC, XENFS_SUPER_MAGIC,
    BINDERFS_SUPER_MAGIC, BDEVFS_MAGIC,         PIPEFS_MAGIC,          SOCKFS_MAGIC,
    ANON_INODE_FS_MAGIC,  DMA_BUF_MAGIC,        SECRETMEM_MAGIC,       DEVMEM_MAGIC,
    kRpcPipefsMagic,      kNfsdMagic,
};

// Whether the file `nFd` holds lies on one of the kernel's own file systems.
bool IsKernelFileSystem(int nFd) {
  struct statfs fs {};
  if (::fstatfs(nFd, &fs) != 0) return true;  // unknown: not taken as a settings file
  // f_type is a signed word (32 bits on some machines); the magic numbers
  // are 32-bit patterns.
  const auto nType = static_cast<uint32_t>(fs.f_type);
  return std::find(kKernelFileSystems.begin(), kKernelFileSystems.end(), nType) !=
         kKernelFileSystems.end();
}

// Opens the inode an O_PATH handle holds for reading. O_NONBLOCK keeps
// the open from waiting should the inode not be a regular file after all.
int ReopenForReading(int nPathFd) {
  constexpr std::string_view kFdFolder = "/proc/self/fd/";
  std::array<char, 32> szProcPath{};
  char* pEnd = std::copy(kFdFolder.begin(), kFdFolder.end(), szProcPath.data());
  // A descriptor has at most 10 digits; the array ends with a zero after them.
  pEnd = std::to_chars(pEnd, szProcPath.data() + szProcPath.size() - 1, nPathFd).ptr;
  *pEnd = '\0';
  return ::open(szProcPath.data(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

// The reading descriptor of a regular file, or an invalid one with `*pFault`
// set; `*pStat` receives its status.
UniqueFd OpenRegularFdAt(int nDirFd, const char* pszName, OpenFault* pFault, struct stat* pStat) {
  const UniqueFd handle(::openat(nDirFd, pszName, O_PATH | O_CLOEXEC));
  if (!handle.Valid() || ::fstat(handle.Get(), pStat) != 0) {
    *pFault = {OpenFault::Kind::kSystem, errno};
    return UniqueFd();
  }
  if (S_ISDIR(pStat->st_mode)) {
    pFault->kind = OpenFault::Kind::kFolder;
  } else if (!S_ISREG(pStat->st_mode) || IsKernelFileSystem(handle.Get())) {
    pFault->kind = OpenFault::Kind::kNotRegular;
  } else if (pStat->st_size > static_cast<off_t>(kMaxSettingsFileBytes)) {
    pFault->kind = OpenFault::Kind::kTooLarge;
  } else {
    UniqueFd file(ReopenForReading(handle.Get()));
    if (!file.Valid()) *pFault = {OpenFault::Kind::kSystem, errno};
    return file;
  }
  return UniqueFd();
}

}  // namespace

UniqueFile OpenRegularFileForReading(const char* pszPath, OpenFault* pFault) {
  return OpenRegularFileAt(AT_FDCWD, pszPath, pFault, nullptr);
}

UniqueFile OpenRegularFileAt(int nDirFd, const char* pszName, OpenFault* pFault,
                             struct stat* pStat) {
  OpenFault fault;
  struct stat st {};
  UniqueFd file = OpenRegularFdAt(nDirFd, pszName, &fault, &st);
  UniqueFile pFile;
  if (file.Valid()) {
    pFile.reset(::fdopen(file.Get(), "r"));
    if (pFile) {
      file.Release();  // the stream owns it now
      if (pStat != nullptr) *pStat = st;
    } else {
      fault = {OpenFault::Kind::kSystem, errno};
    }
  }
  if (pFault != nullptr) *pFault = fault;
  return pFile;
}
