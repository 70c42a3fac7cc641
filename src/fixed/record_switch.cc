#include "fixed/record_switch.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "kv_fixed_paths.h"

bool ChangeRecordsWanted() {
  // Only the test variant names a switch; the shipped tool looks at no file.
  struct stat st {};
  return kRecordSwitchPath[0] == '\0' || ::fstatat(AT_FDCWD, kRecordSwitchPath, &st, 0) == 0;
}
