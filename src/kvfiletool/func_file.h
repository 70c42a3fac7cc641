// The model's function-list file: which items each list parameter may take
// and the range of each numeric parameter.
#pragma once

#include <cstdio>
#include <string_view>

#include "kvfiletool/rc_info.h"
#include "kvfiletool/read_report.h"

// The header of the one section that is read; every other header ends it.
inline constexpr std::string_view kSelectionHeader = "[SelectionItem]";

// Reads the whole file and sets availability flags and ranges in
// `pRcInfo`. Malformed lines are skipped silently. Returns 0, or 1 (reported,
// naming the path) when the file cannot be opened or read.
int LoadFuncFile(const char* pszPath, RcInfo* pRcInfo);

// What LoadFuncFile does once the file is open: reads `pFile` to its end into
// `pRcInfo` and tells `pReporter` (may be null) about every line. Prints
// nothing; the result says how the read ended (never a form error).
ReadResult LoadFuncStream(FILE* pFile, RcInfo* pRcInfo, FuncListReporter* pReporter);

// Part of the module interface; the tool does not call it.
// Makes available every token of the "{a,b,...}" list `pszValue` that row
// `nIndex` has. 0 when an element matched and the list was closed; -1
// otherwise (elements taken before a missing "}" stay available).
int EntrySelectList(int nIndex, const char* pszValue, RcInfo* pRcInfo);

// Part of the module interface; the tool does not call it.
// Stores the range "{"lo~hi"...}" of `pszValue` in row `nIndex`, smaller
// bound first. 0 when stored, -1 (row unchanged) when malformed.
int EntrySelectRange(int nIndex, const char* pszValue, RcInfo* pRcInfo);

// Sets the flag of the first item of `pParam` whose token equals `token`.
// Returns 1 when one matched, else 0.
int EnableItem(std::string_view token, Param* pParam);
