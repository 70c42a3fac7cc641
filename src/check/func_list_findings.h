// The checker's findings about a function-list file, worded from what the
// reader reports line by line.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "check/file_findings.h"
#include "kvfiletool/read_report.h"

class FuncListFindings : public FuncListReporter {
 public:
  explicit FuncListFindings(FileFindings& findings) : findings_(findings) {}

  void OnLine(const FuncLineReport& report) override;
  // The findings about the file as a whole, once it was read to its end.
  void Finish();

 private:
  void OnHeader(std::string_view header, bool bSelection);
  void OnOutsideSection();
  void OnList(int nRow, const ListReport& list);
  void OnRange(int nRow, const RangeReport& range);
  void Add(Severity severity, std::string message) { findings_.Add(severity, std::move(message)); }

  FileFindings& findings_;
  std::string section_;         // the current header, or empty before the first
  bool bSectionMeant_ = false;  // that header was meant to be the selection one
  bool bSelectionSeen_ = false;
  std::array<int, kParamCount> anRangeLine_{};  // the line each row's range came from
};
