#include "check/file_checker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <span>
#include <string_view>

#include "check/nearest_name.h"
#include "diag/error_report.h"
#include "kvfiletool/decimal_text.h"
#include "kvfiletool/func_file.h"
#include "kvfiletool/param_access.h"
#include "kvfiletool/rc_file.h"
#include "kvfiletool/rc_info.h"
#include "kvfiletool/read_observer.h"

namespace {

constexpr std::string_view kSelectionHeader = "[SelectionItem]";
constexpr std::string_view kResolutionKey = "KVResolution";  // written by the tool, never read
constexpr int kLastPieceChars = kLineSize - 1;

std::string Quoted(std::string_view text) {
  std::string quoted(1, '\'');
  quoted += ShownText(text);
  quoted += '\'';
  return quoted;
}

const char* RowName(int nRow) { return g_RcInfo.pParams[nRow].pszName; }

// The keys of every parameter row, for suggestions.
std::span<const char* const> ParameterKeys() {
  static const std::array<const char*, kParamCount> keys = [] {
    std::array<const char*, kParamCount> names{};
    for (int i = 0; i < kParamCount; ++i) names[static_cast<size_t>(i)] = RowName(i);
    return names;
  }();
  return keys;
}

std::span<const char* const> RowTokens(int nRow) {
  const Param& param = g_RcInfo.pParams[nRow];
  if (param.ppszValue == nullptr || param.nCount <= 0) return {};
  return {param.ppszValue, static_cast<size_t>(param.nCount)};
}

std::string Suggestion(std::string_view word, std::span<const char* const> names) {
  const char* pszNearest = NearestName(word, names);
  return pszNearest != nullptr ? std::string("; did you mean '") + pszNearest + "'?" : "";
}

// An optional sign and at least one digit, nothing else: read as written.
bool IsPlainNumber(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool FitsIn16(int32_t nValue) { return nValue >= INT16_MIN && nValue <= INT16_MAX; }

// A header that was plainly meant to open the selection section.
bool LooksLikeSelectionHeader(std::string_view header) {
  std::string lower(header);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower.find("selection") != std::string::npos ||
         EditDistance(header, kSelectionHeader) <= 3;
}

// Why `path` cannot be read, worded for the user.
std::string DescribeUnreadable(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "is a folder";
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  const int nFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (nFd < 0) return std::strerror(errno);
  ::close(nFd);
  return "read error";
}

class FileChecker : public ReadObserver {
 public:
  FileChecker(CheckedFileKind kind, const std::string& path) : kind_(kind), path_(path) {}

  std::vector<Diagnostic> TakeDiagnostics() { return std::move(diagnostics_); }

  // Findings that concern the file as a whole, once the reader is done.
  void Finish(int nResult) {
    if (kind_ == CheckedFileKind::kFuncList && nResult == 0 && !bSelectionSeen_) {
      AddFileLevel(Severity::kWarning,
                   "no '[SelectionItem]' section: no item of any list parameter is available, "
                   "so the tool refuses every item given on the command line");
    }
    if (kind_ == CheckedFileKind::kRc && nResult == 0 && !bHeaderSeen_) {
      AddFileLevel(Severity::kNote,
                   "no section header: the printer keeps the model's name");
    }
  }

  // Both readers.
  void OnPiece(std::string_view raw, bool bLineEnd) override {
    if (bPreviousEnded_) {
      ++nLine_;
      nPiece_ = 1;
    } else {
      ++nPiece_;
    }
    bPreviousEnded_ = bLineEnd;
    line_.clear();
    key_.clear();
    // A line of exactly the buffer's room ends in an empty piece: harmless.
    if (nPiece_ == 2 && !(raw.empty() && bLineEnd)) {
      Add(Severity::kWarning, "line is longer than " + std::to_string(kLastPieceChars) +
                                  " characters: the reader splits it and reads each piece as a "
                                  "line of its own");
    }
    const size_t nZero = raw.find('\0');
    if (nZero != std::string_view::npos) {
      Add(Severity::kWarning, "zero byte in the line: the text after it is ignored");
      raw = raw.substr(0, nZero);
    }
    if (raw.find('\r') != std::string_view::npos) {
      Add(Severity::kWarning, "carriage return inside the line: it stays part of the text");
    }
  }

  void OnLine(const char* pszLine, LineKind kind) override {
    line_ = pszLine;
    const size_t nEqual = line_.find('=');
    key_ = kind == LineKind::kKey ? line_.substr(0, nEqual) : std::string();
    if (kind == LineKind::kSkip) {
      Add(Severity::kNote, line_.empty() ? "blank line" : "comment");
    }
  }

  // Function-list file.
  void OnFuncSection(const char* pszHeader, bool bSelection) override {
    section_ = pszHeader;
    bSectionMeant_ = false;
    if (bSelection) {
      bSelectionSeen_ = true;
      Add(Severity::kNote, "section '[SelectionItem]': the lines below are read");
    } else if (LooksLikeSelectionHeader(pszHeader)) {
      bSectionMeant_ = true;
      Add(Severity::kWarning, "header " + Quoted(pszHeader) +
                                  " is not '[SelectionItem]': the lines below are ignored");
    } else {
      Add(Severity::kNote, "section " + Quoted(pszHeader) + ": the lines below are ignored");
    }
  }

  void OnFuncKeyOutsideSection() override {
    if (!section_.empty()) {
      Add(Severity::kNote, bSectionMeant_ ? "ignored: the section header above is misspelt"
                                          : "line of section " + Quoted(section_) + ": ignored");
      return;
    }
    // A parameter line before every header is one its writer meant.
    if (KeyNamesParameter()) {
      Add(Severity::kWarning, "key " + Quoted(key_) +
                                  " stands before any '[SelectionItem]' header: the line is "
                                  "ignored");
    } else {
      Add(Severity::kNote, "line before any section header: ignored");
    }
  }

  void OnFuncKey(int nRow, int nKind, const char* /*pszValue*/) override {
    elements_.clear();
    nEmptyElements_ = 0;
    if (nRow == -2) {
      Add(Severity::kWarning, "no '=' in the line: ignored");
    } else if (nRow < 0) {
      AddUnknownKey();
    } else if (nKind == PARAM_TYPE_NONE) {
      Add(Severity::kNote, Quoted(RowName(nRow)) +
                               " is always fully available: the line is ignored");
    }
  }

  void OnListElement(int nRow, std::string_view element, bool bMatched) override {
    if (bMatched) {
      if (!elements_.empty()) elements_ += ", ";
      elements_ += element;
    } else if (element.empty()) {
      ++nEmptyElements_;
    } else {
      Add(Severity::kWarning, "element " + Quoted(element) + " is not a token of " +
                                  RowName(nRow) + Suggestion(element, RowTokens(nRow)));
    }
  }

  void OnListEnd(int nRow, ListEnd end, std::string_view rest) override {
    switch (end) {
      case ListEnd::kNoOpeningBrace:
        Add(Severity::kWarning, "the list does not begin with '{': no item made available");
        return;
      case ListEnd::kUnclosed:
        Add(Severity::kWarning,
            rest.empty() ? std::string("no closing '}' at the end of the list")
                         : "no closing '}': the last element " + Quoted(rest) + " is dropped");
        break;
      case ListEnd::kClosed:
        if (!rest.empty()) {
          Add(Severity::kWarning,
              "text " + Quoted(rest) + " after the closing '}' is ignored");
        }
        break;
    }
    if (nEmptyElements_ > 0) {
      Add(Severity::kNote, elements_.empty() && end == ListEnd::kClosed && nEmptyElements_ == 1
                               ? "empty list: no item made available"
                               : "empty element ignored");
    }
    if (!elements_.empty()) {
      Add(Severity::kNote, std::string(RowName(nRow)) + ": made available: " + elements_);
    }
  }

  void OnRange(const RangeEvent& e) override {
    switch (e.fault) {
      case RangeFault::kNoOpeningBrace:
        Add(Severity::kWarning, "the range does not begin with '{': range unchanged");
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
    CheckBound(e.first, e.nFirst);
    CheckBound(e.second, e.nSecond);
    if (e.nMin > e.nMax) {
      Add(Severity::kWarning, "the stored range " + std::to_string(e.nMin) + " to " +
                                  std::to_string(e.nMax) + " is empty: every value of " +
                                  RowName(e.nRow) + " is out of range");
    }
    if (e.nFirst > e.nSecond) {
      Add(Severity::kNote, "bounds in reverse order: stored smaller first");
    }
    if (e.rest.empty()) {
      Add(Severity::kNote, "no '}' after the closing double quote (not needed)");
    } else if (e.rest != "}") {
      Add(Severity::kWarning, "text " + Quoted(e.rest.substr(e.rest[0] == '}' ? 1 : 0)) +
                                  (e.rest[0] == '}' ? " after the closing '}'"
                                                    : " after the closing double quote") +
                                  " is ignored");
    }
    int& nEarlier = anRangeLine_[static_cast<size_t>(e.nRow)];
    if (nEarlier != 0 && nEarlier != nLine_) {
      Add(Severity::kWarning,
          "replaces the range of " + std::string(RowName(e.nRow)) + " from line " +
              std::to_string(nEarlier));
    }
    nEarlier = nLine_;
    Add(Severity::kNote, std::string(RowName(e.nRow)) + ": range " + std::to_string(e.nMin) +
                             " to " + std::to_string(e.nMax));
  }

  // RC file.
  void OnRcHeader(const RcHeaderEvent& e) override {
    static const char kRefused[] = ": the tool refuses the file (code 5) and reads no further";
    switch (e.fault) {
      case RcHeaderFault::kSecondHeader:
        Add(Severity::kError, "second section header " + Quoted(line_) + kRefused);
        return;
      case RcHeaderFault::kNoName:
        Add(Severity::kError, "header " + Quoted(line_) + " names no printer" + kRefused);
        return;
      case RcHeaderFault::kNameTooLong:
        Add(Severity::kError, "printer name " + Quoted(e.name) + " is longer than " +
                                  std::to_string(kNameSize - 1) + " characters" + kRefused);
        return;
      case RcHeaderFault::kNone:
        break;
    }
    bHeaderSeen_ = true;
    if (!e.bClosed) {
      Add(Severity::kWarning,
          "no closing ']': the printer name " + Quoted(e.name) + " runs to the end of the line");
    } else if (!e.rest.empty()) {
      Add(Severity::kWarning, "text " + Quoted(e.rest) + " after ']' is ignored");
    }
    Add(Severity::kNote, "printer name " + Quoted(e.name));
  }

  void OnRcKeyBeforeHeader() override {
    Add(Severity::kError, "line " + Quoted(line_) +
                              " before the section header: the tool refuses the file (code 5) "
                              "and reads no further");
  }

  void OnRcKey(int nRow, const char* pszValue) override {
    value_ = nRow == -2 ? std::string() : std::string(pszValue);
    if (nRow == -2) {
      Add(Severity::kWarning, "no '=' in the line: ignored");
    } else if (nRow == -1 && key_ == kResolutionKey) {
      Add(Severity::kNote, "'KVResolution' is written by the tool for the printer; reading ignores it");
    } else if (nRow == -1) {
      AddUnknownKey();
    }
  }

  void OnRcSelect(int nRow, int nResult) override {
    if (nResult != 0) {
      Add(Severity::kWarning,
          value_.empty() ? std::string("no value after '=': the selection stays as it was")
                         : "value " + Quoted(value_) + " is not a token of " + RowName(nRow) +
                               Suggestion(value_, RowTokens(nRow)));
      return;
    }
    NoteRepeatedKey(nRow);
    Add(Severity::kNote, std::string(RowName(nRow)) + ": " + Quoted(value_));
  }

  void OnRcNumber(int nRow, int16_t nStored) override {
    CheckNumber("value", "no value after '='", value_, ParseInt32(value_), nStored);
    NoteRepeatedKey(nRow);
    Add(Severity::kNote, std::string(RowName(nRow)) + ": " + std::to_string(nStored));
  }

 private:
  void Add(Severity severity, std::string message) {
    diagnostics_.push_back({path_, nLine_, severity, key_, std::move(message)});
  }

  void AddFileLevel(Severity severity, std::string message) {
    diagnostics_.push_back({path_, 0, severity, std::string(), std::move(message)});
  }

  bool KeyNamesParameter() const {
    for (const char* pszKey : ParameterKeys()) {
      if (key_ == pszKey) return true;
    }
    return false;
  }

  void AddUnknownKey() {
    const std::string suggestion = Suggestion(key_, ParameterKeys());
    Add(Severity::kWarning, "key " + Quoted(key_) + " names no parameter" +
                                (suggestion.empty() ? ": the line is ignored" : suggestion));
  }

  // A later line for the same key wins; the earlier one was meant too.
  void NoteRepeatedKey(int nRow) {
    int& nEarlier = anKeyLine_[static_cast<size_t>(nRow)];
    if (nEarlier != 0 && nEarlier != nLine_) {
      Add(Severity::kWarning, std::string(RowName(nRow)) + " is set again: the value from line " +
                                  std::to_string(nEarlier) + " no longer counts");
    }
    nEarlier = nLine_;
  }

  void CheckBound(std::string_view text, int32_t nValue) {
    CheckNumber("bound", "empty bound", text, nValue, NarrowTo16(nValue));
  }

  // A number as the readers take it: an empty or partly numeric text and a
  // value beyond 16 bits are read without complaint, so say what was stored.
  void CheckNumber(const char* pszWhat, const char* pszEmpty, std::string_view text,
                   int32_t nRead, int16_t nStored) {
    if (text.empty()) {
      Add(Severity::kWarning, std::string(pszEmpty) + ": read as 0");
    } else if (!IsPlainNumber(text)) {
      Add(Severity::kWarning, std::string(pszWhat) + " " + Quoted(text) +
                                  " is not a number: read as " + std::to_string(nRead));
    }
    if (!FitsIn16(nRead)) {
      Add(Severity::kWarning, std::string(pszWhat) + " " + ShownText(text) +
                                  " is beyond the 16-bit range: stored as " +
                                  std::to_string(nStored));
    }
  }


  CheckedFileKind kind_;
  std::string path_;
  std::vector<Diagnostic> diagnostics_;

  int nLine_ = 0;
  int nPiece_ = 0;
  bool bPreviousEnded_ = true;
  std::string line_;   // the current piece, squeezed
  std::string key_;    // its text before "=", for key lines
  std::string value_;  // rc: the value of the current key line

  std::string section_;          // the current function-list header, or empty
  bool bSectionMeant_ = false;   // that header was meant to be the selection one
  bool bSelectionSeen_ = false;
  std::string elements_;         // the current list line's matched elements
  int nEmptyElements_ = 0;
  std::array<int, kParamCount> anRangeLine_{};

  bool bHeaderSeen_ = false;
  std::array<int, kParamCount> anKeyLine_{};
};

}  // namespace

FileCheckResult CheckFile(CheckedFileKind kind, const std::string& path) {
  FileCheckResult result;
  FileChecker checker(kind, path);
  int nResult = 0;
  {
    ScopedReadObserver scope(&checker);
    nResult = kind == CheckedFileKind::kFuncList ? LoadFuncFile(path.c_str(), &g_RcInfo)
                                                 : ReadRcFile(path.c_str(), &g_RcInfo);
  }
  if (nResult == ERR_CANNOT_OPEN_FILE) {
    result.failure = DescribeUnreadable(path);
    return result;
  }
  checker.Finish(nResult);
  result.bRead = true;
  result.diagnostics = checker.TakeDiagnostics();
  return result;
}
