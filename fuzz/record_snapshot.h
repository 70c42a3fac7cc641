// A copy of everything in g_RcInfo that a reader may or may not change, so a
// target can say exactly which fields moved.
#pragma once

#include <array>
#include <cstring>

#include "kvfiletool/rc_info.h"

namespace kvfuzz {

struct RecordSnapshot {
  RcInfo info;
  std::array<Param, kParamCount> aParams;
  std::array<const char*, 2> aFixedTexts;

  static RecordSnapshot Take() {
    RecordSnapshot s{};
    s.info = g_RcInfo;
    for (int i = 0; i < kParamCount; ++i) s.aParams[i] = g_RcInfo.pParams[i];
    s.aFixedTexts = {g_RcInfo.ppszConstraints[0], g_RcInfo.ppszConstraints[1]};
    return s;
  }

  bool SameModel() const { return std::strcmp(info.szModel, g_RcInfo.szModel) == 0; }
  bool SamePrinter() const { return std::strcmp(info.szPrinter, g_RcInfo.szPrinter) == 0; }

  // Table shape, constraint list and the table's constant data are untouched.
  bool SameFrame() const {
    if (g_RcInfo.nParamCount != kParamCount || g_RcInfo.pParams != info.pParams) return false;
    if (g_RcInfo.nFixedConstraints != info.nFixedConstraints ||
        g_RcInfo.nConstraints != info.nConstraints ||
        g_RcInfo.ppszConstraints != info.ppszConstraints ||
        g_RcInfo.ppszConstraints[0] != aFixedTexts[0] ||
        g_RcInfo.ppszConstraints[1] != aFixedTexts[1]) {
      return false;
    }
    for (int i = 0; i < kParamCount; ++i) {
      const Param& a = aParams[i];
      const Param& b = g_RcInfo.pParams[i];
      if (a.pszName != b.pszName || a.pszOption != b.pszOption || a.nCount != b.nCount ||
          a.ppszDisplay != b.ppszDisplay || a.ppszValue != b.ppszValue || a.pnInner != b.pnInner) {
        return false;
      }
    }
    return true;
  }

  bool SameAvailability(int nRow) const {
    return std::memcmp(aParams[nRow].anEnable, g_RcInfo.pParams[nRow].anEnable,
                       sizeof aParams[nRow].anEnable) == 0;
  }
  bool SameRange(int nRow) const {
    return aParams[nRow].nMin == g_RcInfo.pParams[nRow].nMin &&
           aParams[nRow].nMax == g_RcInfo.pParams[nRow].nMax;
  }
  bool SameSetting(int nRow) const {
    return aParams[nRow].nIndex == g_RcInfo.pParams[nRow].nIndex &&
           aParams[nRow].nValue == g_RcInfo.pParams[nRow].nValue;
  }
};

// A list row's selection names one of its items; a numeric row has none.
inline bool HasValidSelection(int nRow) {
  const Param& p = g_RcInfo.pParams[nRow];
  if (nRow >= kFirstNumericRow) return p.nIndex == -1;
  return p.nIndex >= 0 && p.nIndex < p.nCount;
}

}  // namespace kvfuzz
