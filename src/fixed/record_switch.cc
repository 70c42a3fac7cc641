#include "fixed/record_switch.h"

#include <unistd.h>

#include "kv_fixed_paths.h"

bool ChangeRecordsWanted() {
  // Only the test variant names a switch; the shipped tool looks at no file.
  return kRecordSwitchPath[0] == '\0' || ::access(kRecordSwitchPath, F_OK) == 0;
}
