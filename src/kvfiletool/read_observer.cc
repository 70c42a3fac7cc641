#include "kvfiletool/read_observer.h"

#include "diag/error_report.h"

int ReportReadFailure(int nCode, const char* pszText) {
  // The diagnostic program words the failure itself, at the line it concerns.
  if (ReadObserver* pObserver = ActiveReadObserver()) {
    pObserver->OnReadFailure(nCode);
    return nCode;
  }
  return ReportError(nCode, pszText);
}
