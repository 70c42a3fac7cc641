/*
 * Reads an rc file with ReadRcFile while a reporter notes, for each row, what the last key line
 * setting it said. Each line report reaches OnLine, which overwrites that row's entry in the
 * caller's array, so later lines win.
 */
#include "tool/rc_origins.h"

#include "kvfiletool/rc_file.h"
#include "kvfiletool/read_report.h"

namespace {

// Keeps, for each row, what the last line that named it did.
class OriginReporter : public RcFileReporter {
 public:
  explicit OriginReporter(RowOrigins* pOrigins) : pOrigins_(pOrigins) {}

  void OnLine(const RcLineReport& report) override {
    const bool bSetsRow = report.action == RcLineAction::kItemSelected ||
                          report.action == RcLineAction::kNotAToken ||
                          report.action == RcLineAction::kNumberStored;
    // Only lines that select an item, fail to match a token or store a number count; other actions
    // and rows outside 0..kParamCount-1 are skipped.
    if (!bSetsRow || report.nRow < 0 || report.nRow >= kParamCount) return;
    RowOrigin& origin = (*pOrigins_)[report.nRow];
    origin.bInFile = true;
    origin.fileValue = report.line.value;
    // Both flags are set anew by each counted line, so only the last line's flags remain.
    origin.bNotAToken = report.action == RcLineAction::kNotAToken;
    // When the stored number differs from the converted one, the value was cut to fit.
    origin.bCut =
        report.action == RcLineAction::kNumberStored && report.nConverted != report.nStored;
  }

 private:
  RowOrigins* pOrigins_;
};

}  // namespace

int ReadRcFileWithOrigins(const char* pszPath, RcInfo* pRcInfo, RowOrigins* pOrigins) {
  // The reporter lives only for this call; `pOrigins` must stay valid until ReadRcFile returns.
  OriginReporter reporter(pOrigins);
  return ReadRcFile(pszPath, pRcInfo, &reporter);
}
