#include "check/rc_findings.h"

#include "kvfiletool/rc_file.h"

namespace {

constexpr char kRefused[] = ": the tool refuses the file (code 5) and reads no further";

}  // namespace

void RcFindings::OnLine(const RcLineReport& report) {
  findings_.StartLine(report.line);
  const std::string_view text = report.line.text;
  switch (report.action) {
    case RcLineAction::kSkipped:
      break;
    case RcLineAction::kPrinterNamed:
      OnPrinterNamed(report.header);
      break;
    case RcLineAction::kSecondHeader:
      Add(Severity::kError, "second section header " + Quoted(text) + kRefused);
      break;
    case RcLineAction::kNoPrinterName:
      Add(Severity::kError, "header " + Quoted(text) + " names no printer" + kRefused);
      break;
    case RcLineAction::kNameTooLong:
      Add(Severity::kError, "printer name " + Quoted(report.header.name) + " is longer than " +
                                std::to_string(kNameSize - 1) + " characters" + kRefused);
      break;
    case RcLineAction::kKeyBeforeHeader:
      Add(Severity::kError, "line " + Quoted(text) + " before the section header" + kRefused);
      break;
    case RcLineAction::kNoEqualSign:
      Add(Severity::kWarning, "no '=' in the line: ignored");
      break;
    case RcLineAction::kUnknownKey:
      if (report.line.key == kResolutionKey) {
        Add(Severity::kNote, Quoted(kResolutionKey) +
                                 " is written by the tool for the printer; reading ignores it");
      } else {
        findings_.AddUnknownKey();
      }
      break;
    case RcLineAction::kItemSelected:
    case RcLineAction::kNotAToken:
    case RcLineAction::kNumberStored:
      OnKeyValue(report);
      break;
  }
}

void RcFindings::Finish() {
  if (bHeaderSeen_) return;
  findings_.AddFileLevel(Severity::kNote, "no section header: the printer keeps the model's name");
}

void RcFindings::OnPrinterNamed(const RcHeaderReport& header) {
  bHeaderSeen_ = true;
  if (!header.bClosed) {
    Add(Severity::kWarning, "no closing ']': the printer name " + Quoted(header.name) +
                                " runs to the end of the line");
  } else if (!header.rest.empty()) {
    Add(Severity::kWarning, "text " + Quoted(header.rest) + " after ']' is ignored");
  }
  Add(Severity::kNote, "printer name " + Quoted(header.name));
}

void RcFindings::OnKeyValue(const RcLineReport& report) {
  const int nRow = report.nRow;
  const std::string row = findings_.RowName(nRow);
  const std::string_view value = report.line.value;
  switch (report.action) {
    case RcLineAction::kNotAToken:
      Add(Severity::kWarning,
          value.empty() ? std::string("no value after '=': the selection stays as it was")
                        : "value " + Quoted(value) + " is not a token of " + row +
                              FileFindings::Suggestion(value, findings_.RowTokens(nRow)));
      return;
    case RcLineAction::kItemSelected:
      NoteRepeatedKey(nRow);
      Add(Severity::kNote, row + ": " + Quoted(value));
      return;
    default:
      findings_.CheckNumber("value", "no value after '='", value, report.nConverted,
                            report.nStored);
      NoteRepeatedKey(nRow);
      Add(Severity::kNote, row + ": " + std::to_string(report.nStored));
      return;
  }
}

// A later line for the same key wins; the earlier one was meant too.
void RcFindings::NoteRepeatedKey(int nRow) {
  int& nEarlier = anKeyLine_[static_cast<size_t>(nRow)];
  if (nEarlier != 0 && nEarlier != findings_.Line()) {
    Add(Severity::kWarning, findings_.RowName(nRow) + std::string(" is set again: the value from line ") +
                                std::to_string(nEarlier) + " no longer counts");
  }
  nEarlier = findings_.Line();
}
