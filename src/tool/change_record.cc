#include "tool/change_record.h"

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <array>
#include <charconv>

#include "diag/text_escape.h"
#include "kvfiletool/param_access.h"
#include "os/handles.h"

namespace {

// The login uid of a process that has none.
constexpr unsigned long kNoLoginUid = 4294967295UL;

// A row's setting as text: the token, or the number.
std::string SettingText(const Param& param, int nSetting) {
  if (!IsListRow(param)) return std::to_string(nSetting);
  if (nSetting < 0 || nSetting >= param.nCount) return "(none)";
  return param.ppszValue[nSetting];
}

int SettingOf(const Param& param) { return IsListRow(param) ? param.nIndex : param.nValue; }

}  // namespace

SettingsSnapshot::SettingsSnapshot(const RcInfo& info) {
  for (int i = 0; i < kParamCount && i < info.nParamCount; ++i) {
    aSetting_[static_cast<size_t>(i)] = SettingOf(info.pParams[i]);
  }
}

std::string SettingsSnapshot::ChangesTo(const RcInfo& after) const {
  std::string changes;
  for (int i = 0; i < kParamCount && i < after.nParamCount; ++i) {
    const Param& param = after.pParams[i];
    const int nBefore = aSetting_[static_cast<size_t>(i)];
    if (SettingOf(param) == nBefore) continue;
    if (!changes.empty()) changes += ", ";
    changes.append(param.pszName).append(" ").append(ShownText(SettingText(param, nBefore)));
    changes.append(" -> ").append(ShownText(SettingText(param, SettingOf(param))));
  }
  return changes;
}

Runner ThisRunner() {
  Runner runner;
  runner.nUid = ::getuid();
  // A file of the kernel's: read as such, not as a settings file. Its one
  // line is a number, which one read gives whole.
  const UniqueFd file(::open("/proc/self/loginuid", O_RDONLY | O_CLOEXEC));
  std::array<char, 16> szText{};
  const ssize_t nRead = file.Valid() ? ::read(file.Get(), szText.data(), szText.size() - 1) : -1;
  if (nRead <= 0) return runner;
  unsigned long nLoginUid = kNoLoginUid;
  const char* pEnd = szText.data() + nRead;
  const auto [pStop, error] = std::from_chars(szText.data(), pEnd, nLoginUid);
  if (error == std::errc() && pStop != szText.data() && nLoginUid != kNoLoginUid) {
    runner.nLoginUid = static_cast<unsigned>(nLoginUid);
  }
  return runner;
}

std::string ChangeRecordLine(std::string_view rcPath, std::string_view changes,
                             const Runner& runner) {
  std::string ids = " (uid=" + std::to_string(runner.nUid);
  if (runner.nLoginUid) ids += " auid=" + std::to_string(*runner.nLoginUid);
  ids += ")";
  std::string line = ShownText(rcPath) + ": ";
  line += changes.empty() ? std::string_view("no change") : changes;
  // The ids stay whole: a cut falls in the path or the changes.
  constexpr std::string_view kCut = "\u2026";  // an ellipsis
  const size_t nRoom = kMaxRecordBytes - ids.size();
  if (line.size() > nRoom) {
    size_t nKeep = nRoom - kCut.size();
    // Never inside a character: back to the start of the one cut.
    while (nKeep > 0 && (static_cast<unsigned char>(line[nKeep]) & 0xC0) == 0x80) --nKeep;
    line.resize(nKeep);
    line += kCut;
  }
  return line + ids;
}

void SendChangeRecord(const char* pszTag, const std::string& line) {
  ::openlog(pszTag, LOG_PID, LOG_LPR);
  ::syslog(LOG_NOTICE, "%s", line.c_str());
  ::closelog();
}
