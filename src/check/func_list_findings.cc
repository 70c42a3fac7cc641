/*
 * Turns the reader's per-line reports about a function-list file into findings. Each OnLine first
 * starts the line in the shared FileFindings, then words a finding for the report's action. State
 * carries across lines: the current section header, whether that header was a near miss of the
 * selection header, whether the selection section appeared at all, and the line each row's range
 * last came from. Finish is called once after the last line, for the file-level warning.
 */
#include "check/func_list_findings.h"

#include "check/nearest_name.h"
#include "kvfiletool/decimal_text.h"
#include "kvfiletool/func_file.h"

namespace {

// A header that was plainly meant to open the selection section.
bool LooksLikeSelectionHeader(std::string_view header) {
  // Only ASCII letters are lowered, so "Selections" matches by substring, while the edit-distance
  // test compares the header as written, case included.
  std::string lower(header);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower.find("selection") != std::string::npos ||
         EditDistance(header, kSelectionHeader) <= 3;
}

}  // namespace

void FuncListFindings::OnLine(const FuncLineReport& report) {
  // StartLine comes first so that every finding below is numbered with this line and filed under
  // its key.
  findings_.StartLine(report.line);
  switch (report.action) {
    case FuncLineAction::kSkipped:
      break;
    case FuncLineAction::kSelectionHeader:
    case FuncLineAction::kOtherHeader:
      OnHeader(report.line.text, report.action == FuncLineAction::kSelectionHeader);
      break;
    case FuncLineAction::kOutsideSection:
      OnOutsideSection();
      break;
    case FuncLineAction::kNoEqualSign:
      Add(Severity::kWarning, "no '=' in the line: ignored");
      break;
    case FuncLineAction::kUnknownKey:
      findings_.AddUnknownKey();
      break;
    case FuncLineAction::kFixedRow:
      Add(Severity::kNote, Quoted(findings_.RowName(report.nRow)) +
                               " is always fully available: the line is ignored");
      break;
    case FuncLineAction::kList:
      OnList(report.nRow, report.list);
      break;
    case FuncLineAction::kRange:
      OnRange(report.nRow, report.range);
      break;
  }
}

void FuncListFindings::Finish() {
  if (bSelectionSeen_) return;
  findings_.AddFileLevel(Severity::kWarning,
                         "no " + Quoted(kSelectionHeader) +
                             " section: no item of any list parameter is available, so the "
                             "tool refuses every item given on the command line");
}

void FuncListFindings::OnHeader(std::string_view header, bool bSelection) {
  section_ = header;
  // Reset at each header, so a near miss only colours the lines up to the next header.
  bSectionMeant_ = false;
  if (bSelection) {
    bSelectionSeen_ = true;
    Add(Severity::kNote, "section " + Quoted(header) + ": the lines below are read");
  } else if (LooksLikeSelectionHeader(header)) {
    bSectionMeant_ = true;
    Add(Severity::kWarning, "header " + Quoted(header) + " is not " + Quoted(kSelectionHeader) +
                                ": the lines below are ignored");
  } else {
    Add(Severity::kNote, "section " + Quoted(header) + ": the lines below are ignored");
  }
}

void FuncListFindings::OnOutsideSection() {
  // A non-empty section_ means the line sits under some earlier header.
  if (!section_.empty()) {
    Add(Severity::kNote, bSectionMeant_ ? "ignored: the section header above is misspelt"
                                        : "line of section " + Quoted(section_) + ": ignored");
    return;
  }
  // A parameter line before every header is one its writer meant.
  const std::string& key = findings_.Key();
  bool bParameter = false;
  // An exact, case-sensitive match against each parameter name; a misspelt key counts as no
  // parameter here.
  for (const char* pszKey : findings_.Keys()) bParameter = bParameter || key == pszKey;
  if (bParameter) {
    Add(Severity::kWarning, "key " + Quoted(key) + " stands before any " +
                                Quoted(kSelectionHeader) + " header: the line is ignored");
  } else {
    Add(Severity::kNote, "line before any section header: ignored");
  }
}

void FuncListFindings::OnList(int nRow, const ListReport& list) {
  const char* pszRow = findings_.RowName(nRow);
  std::string matched;  // the elements made available, as a list
  int nEmpty = 0;
  // Each element goes one of three ways: matched ones are joined with ", " for the closing note,
  // empty ones are only counted, and any other gets its own warning with a suggestion drawn from
  // the row's tokens.
  for (const ListElement& element : list.elements) {
    if (element.bMatched) {
      if (!matched.empty()) matched += ", ";
      matched += element.text;
    } else if (element.text.empty()) {
      ++nEmpty;
    } else {
      Add(Severity::kWarning,
          "element " + Quoted(element.text) + " is not a token of " + pszRow +
              FileFindings::Suggestion(element.text, findings_.RowTokens(nRow)));
    }
  }
  switch (list.end) {
    case ListEnd::kNoOpeningBrace:
      Add(Severity::kWarning, "the list does not begin with '{': no item made available");
      // Returns early, so neither the empty-element note nor the made-available note follows.
      return;
    case ListEnd::kUnclosed:
      Add(Severity::kWarning,
          list.rest.empty()
              ? std::string("no closing '}' at the end of the list")
              : "no closing '}': the last element " + Quoted(list.rest) + " is dropped");
      break;
    case ListEnd::kClosed:
      if (!list.rest.empty()) {
        Add(Severity::kWarning, "text " + Quoted(list.rest) + " after the closing '}' is ignored");
      }
      break;
  }
  if (nEmpty > 0) {
    // Only a closed list with nothing matched and exactly one empty element is called empty; two
    // empty elements, or one beside a match, give "empty element ignored", reported once however
    // many there were.
    Add(Severity::kNote, matched.empty() && list.end == ListEnd::kClosed && nEmpty == 1
                             ? "empty list: no item made available"
                             : "empty element ignored");
  }
  if (!matched.empty()) Add(Severity::kNote, std::string(pszRow) + ": made available: " + matched);
}

void FuncListFindings::OnRange(int nRow, const RangeReport& range) {
  switch (range.fault) {
    case RangeFault::kNoOpeningBrace:
      Add(Severity::kWarning, "the range does not begin with '{': range unchanged");
      // Each fault returns before the bounds are checked and before the row's range line is
      // recorded, so a faulty line never counts as a replacement.
      return;
    case RangeFault::kNoOpeningQuote:
      Add(Severity::kWarning, "no double quote right after '{': range unchanged");
      return;
    case RangeFault::kNoTilde:
      Add(Severity::kWarning, "no '~' between the bounds: range unchanged");
      return;
    case RangeFault::kNoClosingQuote:
      Add(Severity::kWarning, "no closing double quote: range unchanged");
      return;
    case RangeFault::kNone:
      break;
  }
  const std::string row = findings_.RowName(nRow);
  findings_.CheckNumber("bound", "empty bound", range.first, range.nFirst,
                        NarrowTo16(range.nFirst));
  findings_.CheckNumber("bound", "empty bound", range.second, range.nSecond,
                        NarrowTo16(range.nSecond));
  // Compares the stored bounds the report gives, while the order check below uses the values as
  // read.
  if (range.nMin > range.nMax) {
    Add(Severity::kWarning, "the stored range " + std::to_string(range.nMin) + " to " +
                                std::to_string(range.nMax) + " is empty: every value of " + row +
                                " is out of range");
  }
  // For example, bounds read as 5 and 2 give this note.
  if (range.nFirst > range.nSecond) {
    Add(Severity::kNote, "bounds in reverse order: stored smaller first");
  }
  const std::string_view rest = range.rest;
  if (rest.empty()) {
    Add(Severity::kNote, "no '}' after the closing double quote (not needed)");
  } else if (rest != "}") {
    // "}x" warns about "x" after the closing brace, while "x}" warns about the whole "x}" after
    // the closing quote.
    const bool bBrace = rest[0] == '}';
    Add(Severity::kWarning,
        "text " + Quoted(rest.substr(bBrace ? 1 : 0)) +
            (bBrace ? " after the closing '}'" : " after the closing double quote") +
            " is ignored");
  }
  // 0 is taken as no earlier range for the row, and a second report from the same line is not
  // treated as a replacement.
  int& nEarlier = anRangeLine_[static_cast<size_t>(nRow)];
  if (nEarlier != 0 && nEarlier != findings_.Line()) {
    Add(Severity::kWarning,
        "replaces the range of " + row + " from line " + std::to_string(nEarlier));
  }
  nEarlier = findings_.Line();
  Add(Severity::kNote,
      row + ": range " + std::to_string(range.nMin) + " to " + std::to_string(range.nMax));
}
