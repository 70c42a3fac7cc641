// The record's list of constraint texts and the membership test on one set
// of such a text ("Key={a,b,1~5}").
#pragma once

#include "kvfiletool/rc_info.h"

// Part of the module interface; the tool does not call it.
// Appends a copy of `pszText`, cut after its last "}", unless an equal text
// is already listed. Texts of 0 or over 1024 characters, texts without "}"
// and texts beyond the list's room are not added. The record owns the copy
// (see RcInfo::ppszConstraints) until FreeConstraint releases it.
void AddConstraint(const char* pszText, RcInfo* pRcInfo);

// Releases the added texts, last first; the built-in texts stay.
void FreeConstraint(RcInfo* pRcInfo);

// Puts the list back into its initial state: the added texts released, the
// two built-in texts alone at its head. The record's array must have room.
void ResetConstraintList(RcInfo* pRcInfo);

// Part of the module interface; the tool does not call it.
// 1 when `pszValue` belongs to the first "{...}" set of `pszSetText`, else 0.
// Kinds 0 and 2 compare texts exactly; kind 1 compares 16-bit numbers and
// "a~b" ranges. Any other kind gives 0. The text is not changed.
int IsValueInSet(int nKind, const char* pszValue, const char* pszSetText);
