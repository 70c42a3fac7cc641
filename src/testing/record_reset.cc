/*
 * Resets the global settings record and, given a model, names the model and the printer after it.
 */
#include "testing/record_reset.h"

#include <cstdio>

#include "kvfiletool/fresh_record.h"
#include "kvfiletool/rc_info.h"

namespace kvtest {

void ResetRcInfo(std::string_view model) {
  ResetRecord(&g_RcInfo);
  if (model.empty()) return;
  const int nLength = static_cast<int>(model.size());
  // Using %.*s with the length copies a string_view that need not end in NUL, cut to the field's
  // size.
  std::snprintf(g_RcInfo.szModel, sizeof g_RcInfo.szModel, "%.*s", nLength, model.data());
  std::snprintf(g_RcInfo.szPrinter, sizeof g_RcInfo.szPrinter, "%.*s", nLength, model.data());
}

}  // namespace kvtest
