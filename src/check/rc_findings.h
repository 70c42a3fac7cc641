// The checker's findings about an rc file, worded from what the reader
// reports line by line.
#pragma once

#include <array>
#include <string>

#include "check/file_findings.h"
#include "kvfiletool/read_report.h"

class RcFindings : public RcFileReporter {
 public:
  explicit RcFindings(FileFindings& findings) : findings_(findings) {}

  void OnLine(const RcLineReport& report) override;
  // The findings about the file as a whole, once it was read to its end.
  void Finish();
  // Once the file was read to its end into a record that held a function
  // list: warns about every value the file set that the model does not
  // allow, at the line whose value counts.
  void CheckAgainstModel();

 private:
  void OnPrinterNamed(const RcHeaderReport& header);
  void OnKeyValue(const RcLineReport& report);
  void NoteRepeatedKey(int nRow);
  // Why the model does not allow the value row `nRow` holds, or empty.
  std::string Disallowed(int nRow) const;
  void Add(Severity severity, std::string message) { findings_.Add(severity, std::move(message)); }

  FileFindings& findings_;
  bool bHeaderSeen_ = false;
  std::array<int, kParamCount> anKeyLine_{};  // the line each row was last set on
  // Where, among the findings, a word about that line's value goes.
  std::array<size_t, kParamCount> anValueSlot_{};
};
