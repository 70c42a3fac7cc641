// The record in the system log of every rewrite: which rc file, which
// settings went from what to what, and who ran it. It is sent after the
// rewrite (status 0) has released the folder's lock and the held signals,
// as syslog may block while the log daemon's queue is full; refused runs,
// dry runs, --show and the listing send none.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "kvfiletool/rc_info.h"

// A record's line is cut to at most this many bytes, ending in an
// ellipsis (U+2026) then.
inline constexpr size_t kMaxRecordBytes = 1024;

// The settings of every row of a record, as a record of a change compares
// them: the selected item of a list row, the number of a numeric row.
class SettingsSnapshot {
 public:
  explicit SettingsSnapshot(const RcInfo& info);

  // "<Key> <old> -> <new>" for each row whose setting differs in `after`,
  // joined by ", " in table order; empty when no setting differs.
  std::string ChangesTo(const RcInfo& after) const;

 private:
  std::array<int, kParamCount> aSetting_{};
};

// Who ran the command: the real uid, and the login uid where the process
// has one (it survives sudo and su, so a change made as root names the
// person who logged in).
struct Runner {
  unsigned nUid = 0;
  std::optional<unsigned> nLoginUid;
};

// This process's runner, the login uid from /proc/self/loginuid.
Runner ThisRunner();

// "<rc path>: <changes> (uid=N auid=M)", or "<rc path>: no change (...)"
// when only the file's form was rewritten; auid left out when there is no
// login uid. Text is escaped as --show escapes it, and the line cut at
// kMaxRecordBytes.
std::string ChangeRecordLine(std::string_view rcPath, std::string_view changes,
                             const Runner& runner);

// Sends `line` through syslog(3): facility LOG_LPR (the line printer's, as
// lpd's), level LOG_NOTICE, tagged `pszTag` with the process id, never to
// the console. Where no log daemon listens, nothing happens.
void SendChangeRecord(const char* pszTag, const std::string& line);
