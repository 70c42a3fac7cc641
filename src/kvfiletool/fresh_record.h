// Settings records in the table's initial state: the reset of a record, and
// a record of its own for a program that reads files without touching
// g_RcInfo.
#pragma once

#include <array>

#include "kvfiletool/rc_info.h"

// Puts `pRcInfo` into the state g_RcInfo has at process start: every row
// as the table defines it, both names empty, only the built-in constraint
// texts (added ones released). Its row and constraint arrays must have the
// table's size and room.
void ResetRecord(RcInfo* pRcInfo);

// A record with rows and a constraint list of its own, in the initial state.
class FreshRecord {
 public:
  FreshRecord();
  ~FreshRecord();
  FreshRecord(const FreshRecord&) = delete;
  FreshRecord& operator=(const FreshRecord&) = delete;

  RcInfo* Get() { return &info_; }

 private:
  std::array<Param, kParamCount> aParams_{};
  std::array<const char*, kConstraintRoom> apszConstraints_{};
  RcInfo info_{};
};
