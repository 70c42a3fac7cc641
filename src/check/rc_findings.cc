/*
 * Turns the rc-file reader's line reports into findings and, once all lines are in, checks each
 * row's final value against the model. OnLine marks the line in findings_ and then reports header
 * problems, lines the tool refuses and key lines, the last through OnKeyValue. For each parameter
 * row it records the line that last set it and the position of its value note. CheckAgainstModel
 * uses both to insert a warning beside that note for each row whose value the model does not
 * allow, so it must run after the last OnLine. Finish adds a note when no header was seen.
 */
#include "check/rc_findings.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "kvfiletool/param_access.h"
#include "kvfiletool/rc_file.h"

namespace {

// Ends the errors for lines that make the tool give up on the file.
constexpr char kRefused[] = ": the tool refuses the file (code 5) and reads no further";
// What happens to a value the model does not allow.
constexpr char kKept[] = ": the tool keeps it on every rewrite";

}  // namespace

// StartLine comes first so the findings added below are placed at this line.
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
      // The resolution key gets its own note instead of being counted among unknown keys.
      if (report.line.key == kResolutionKey) {
        Add(Severity::kNote,
            Quoted(kResolutionKey) + " is written by the tool for the printer; reading ignores it");
      } else {
        // Other unknown keys are only counted here, with no finding of their own.
        findings_.AddUnknownKey();
      }
      break;
    // These three share OnKeyValue, which tells them apart again by action.
    case RcLineAction::kItemSelected:
    case RcLineAction::kNotAToken:
    case RcLineAction::kNumberStored:
      OnKeyValue(report);
      break;
  }
}

void RcFindings::Finish() {
  // A header on any line suppresses this note.
  if (bHeaderSeen_) return;
  findings_.AddFileLevel(Severity::kNote, "no section header: the printer keeps the model's name");
}

void RcFindings::CheckAgainstModel() {
  struct Finding {
    size_t nSlot;
    int nRow;
    std::string message;
  };
  std::vector<Finding> disallowed;
  for (int nRow = 0; nRow < kParamCount; ++nRow) {
    // Rows the file leaves alone, or names only with a token the row does
    // not have (warned about at that line), hold no value of the file's.
    const auto i = static_cast<size_t>(nRow);
    // 0 means no value line for the row; lines count from 1, and only a selected item or a stored
    // number records one.
    if (anKeyLine_[i] == 0) continue;
    std::string message = Disallowed(nRow);
    if (!message.empty()) disallowed.push_back({anValueSlot_[i], nRow, std::move(message)});
  }
  // From the last slot back: an insertion moves only the findings after it.
  std::sort(disallowed.begin(), disallowed.end(),
            [](const Finding& a, const Finding& b) { return a.nSlot > b.nSlot; });
  // Inserting at slot 7 before slot 3 leaves slot 3 pointing at the same finding; the other order
  // would push the note at 7 to 8.
  for (Finding& finding : disallowed) {
    // The warning carries the line that last set the row, so it reads as a finding of that line.
    findings_.InsertAt(finding.nSlot, anKeyLine_[static_cast<size_t>(finding.nRow)],
                       findings_.RowName(finding.nRow), Severity::kWarning,
                       std::move(finding.message));
  }
}

// Empty when the row's value is allowed, or when a list row has no valid selection to judge.
std::string RcFindings::Disallowed(int nRow) const {
  const Param& param = findings_.Row(nRow);
  const std::string row = param.pszName;
  if (IsListRow(param)) {
    if (!HasValidSelection(param) || IsCurrentSettingAllowed(param)) {
      return "";
    }
    std::string offered;
    for (const int nItem : OfferedItems(param)) {
      if (!offered.empty()) offered += ", ";
      offered += param.ppszValue[nItem];
    }
    // For instance "Media=A5 is not offered by this model (it offers A4, Letter): the tool keeps
    // it on every rewrite".
    return row + "=" + param.ppszValue[param.nIndex] + " is not offered by this model (" +
           (offered.empty() ? "it offers no item of " + row : "it offers " + offered) + ")" + kKept;
  }
  if (IsCurrentSettingAllowed(param)) return "";
  // A numeric row keeps its initial range 0 to 0 unless a line sets one.
  const std::string only0 = param.nMin == 0 && param.nMax == 0
                                ? " (a function list without a range for " + row + " allows only 0)"
                                : std::string();
  // For instance, row X with value 3 and no range set reads "X=3 is outside this model's range 0
  // to 0 (a function list without a range for X allows only 0)" followed by kKept.
  return row + "=" + std::to_string(param.nValue) + " is outside this model's range " +
         std::to_string(param.nMin) + " to " + std::to_string(param.nMax) + only0 + kKept;
}

void RcFindings::OnPrinterNamed(const RcHeaderReport& header) {
  // The header counts as seen even when unclosed or followed by text; the warnings go before the
  // note of the name.
  bHeaderSeen_ = true;
  if (!header.bClosed) {
    Add(Severity::kWarning,
        "no closing ']': the printer name " + Quoted(header.name) + " runs to the end of the line");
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
      // An empty value changes nothing; otherwise the message names the row, followed by whatever
      // suggestion Suggestion gives from the row's tokens.
      Add(Severity::kWarning, value.empty()
                                  ? std::string("no value after '=': the selection stays as it was")
                                  : "value " + Quoted(value) + " is not a token of " + row +
                                        FileFindings::Suggestion(value, findings_.RowTokens(nRow)));
      return;
    case RcLineAction::kItemSelected:
      // The repeat warning goes in before the slot is taken, so the slot is the value note's
      // place: the count just before Add.
      NoteRepeatedKey(nRow);
      anValueSlot_[static_cast<size_t>(nRow)] = findings_.Count();
      Add(Severity::kNote, row + ": " + Quoted(value));
      return;
    default:
      // CheckNumber reports how the text converted; the note then shows the number actually
      // stored.
      findings_.CheckNumber("value", "no value after '='", value, report.nConverted,
                            report.nStored);
      NoteRepeatedKey(nRow);
      anValueSlot_[static_cast<size_t>(nRow)] = findings_.Count();
      Add(Severity::kNote, row + ": " + std::to_string(report.nStored));
      return;
  }
}

// A later line for the same key wins; the earlier one was meant too.
void RcFindings::NoteRepeatedKey(int nRow) {
  // A reference, so the assignment below records this line for the row.
  int& nEarlier = anKeyLine_[static_cast<size_t>(nRow)];
  if (nEarlier != 0 && nEarlier != findings_.Line()) {
    Add(Severity::kWarning, findings_.RowName(nRow) +
                                std::string(" is set again: the value from line ") +
                                std::to_string(nEarlier) + " no longer counts");
  }
  nEarlier = findings_.Line();
}
