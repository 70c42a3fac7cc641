// The settings record and its table of twenty print parameters.
//
// The tool uses one record, `g_RcInfo`; a program that reads settings files
// beside it makes records of its own (FreshRecord). Texts and item arrays
// are constant data owned by the table; only the availability flags,
// ranges, values, selections, the two names and the constraint list change.
#pragma once

#include <cstdint>
#include <string_view>

#include "fixed/limits.h"

inline constexpr int kParamCount = 20;
inline constexpr int kMaxItems = 50;  // room of Param::anEnable
// szModel, szPrinter: the longest name and its terminating zero.
inline constexpr int kNameSize = static_cast<int>(kMaxModelNameLength) + 1;
inline constexpr int kConstraintRoom = 100;  // slots of the constraint array

// Row numbers with a fixed meaning elsewhere in the program.
inline constexpr int kRowMedia = 0;
inline constexpr int kRowResolution = 1;
inline constexpr int kLastConfigurableListRow = 12;  // rows 0..12: function list decides
inline constexpr int kLastListRow = 14;              // rows 13..14: always available
inline constexpr int kFirstNumericRow = 15;          // rows 15..19: numeric

struct Param {
  const char* pszName;             // key in the function-list and rc files
  const char* pszOption;           // command-line option
  int16_t nCount;                  // number of items; 0 for a numeric row
  const char* const* ppszDisplay;  // display names (null for numeric rows)
  const char* const* ppszValue;    // tokens (null for numeric rows)
  const int16_t* pnInner;          // inner codes (null for numeric rows)
  int16_t anEnable[kMaxItems];     // 1 = item may be chosen on the command line
  int16_t nMax;
  int16_t nMin;
  int16_t nValue;
  int16_t nIndex;  // selected item position; -1 = none
};

struct RcInfo {
  char szModel[kNameSize];
  char szPrinter[kNameSize];
  int32_t nParamCount;
  Param* pParams;
  int16_t nFixedConstraints;
  int16_t nConstraints;
  // Slots below nFixedConstraints: the built-in texts, constant data. Slots
  // from there up to nConstraints: copies made by AddConstraint, owned by
  // the record and released by FreeConstraint.
  const char** ppszConstraints;
};

// Whether the table's text `pszTable` (a key, an option or a token) is
// `text`; no table text is empty. Compared in place: measuring each of the
// table's texts first would cost a scan of all of them on every line of
// both files, and the first character tells most apart.
inline bool IsTableText(const char* pszTable, std::string_view text) {
  if (text.empty() || pszTable[0] != text[0]) return false;
  size_t i = 1;
  for (; i < text.size(); ++i) {
    if (pszTable[i] == '\0' || pszTable[i] != text[i]) return false;
  }
  return pszTable[i] == '\0';
}

// The one settings record, in its initial state at process start.
extern RcInfo g_RcInfo;

// The initial state of row `nRow` (0..19); used to rebuild a fresh record.
const Param& InitialParam(int nRow);

// The two built-in constraint texts at the head of the constraint list.
extern const char* const kBuiltinConstraints[2];
