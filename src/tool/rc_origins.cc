#include "tool/rc_origins.h"

#include "diag/error_report.h"
#include "kvfiletool/decimal_text.h"
#include "kvfiletool/rc_file.h"
#include "kvfiletool/read_observer.h"

namespace {

class OriginObserver : public ReadObserver {
 public:
  explicit OriginObserver(RowOrigins* pOrigins) : pOrigins_(pOrigins) {}

  void OnReadFailure(int nCode) override { nFailure_ = nCode; }
  void OnRcKey(int nRow, const char* pszValue) override {
    if (nRow < 0 || nRow >= kParamCount) return;
    RowOrigin& origin = (*pOrigins_)[nRow];
    origin = RowOrigin{};
    origin.bInFile = true;
    origin.fileValue = pszValue;
  }
  void OnRcSelect(int nRow, int nResult) override {
    if (nRow >= 0 && nRow < kParamCount) (*pOrigins_)[nRow].bNotAToken = nResult != 0;
  }
  void OnRcNumber(int nRow, int16_t nStored) override {
    if (nRow < 0 || nRow >= kParamCount) return;
    RowOrigin& origin = (*pOrigins_)[nRow];
    origin.bCut = ParseInt32(origin.fileValue) != nStored;
  }

  int Failure() const { return nFailure_; }

 private:
  RowOrigins* pOrigins_;
  int nFailure_ = 0;
};

}  // namespace

int ReadRcFileWithOrigins(const char* pszPath, RcInfo* pRcInfo, RowOrigins* pOrigins) {
  OriginObserver observer(pOrigins);
  int nRet = 0;
  {
    const ScopedReadObserver scope(&observer);
    nRet = ReadRcFile(pszPath, pRcInfo);
  }
  if (nRet != 0) {
    return ReportError(nRet, nRet == ERR_CANNOT_OPEN_FILE ? pszPath : nullptr);
  }
  return 0;
}
