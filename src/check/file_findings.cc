/*
 * Collects the findings about one file as diagnostics stamped with its path, the current line and
 * the current key, and words the messages the list and rc checks share. StartLine must be called
 * for each reported line before Add, since it advances the line position and resets the key that
 * Add stamps on each finding. InsertAt puts a finding decided later back at an earlier slot, and
 * Take hands the collected vector over.
 */
#include "check/file_findings.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "check/nearest_name.h"

namespace {

constexpr int kLastPieceChars = kLineSize - 1;

// An optional sign and at least one digit, nothing else: read as written.
bool IsPlainNumber(std::string_view text) {
  // "+12" and "-7" pass, but "-", "" and "12a" fail: the sign is dropped before the digits are
  // checked, so a lone sign leaves nothing.
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool FitsIn16(int32_t nValue) { return nValue >= INT16_MIN && nValue <= INT16_MAX; }

}  // namespace

std::string Quoted(std::string_view text) {
  std::string quoted(1, '\'');
  quoted += ShownText(text);
  quoted += '\'';
  return quoted;
}

FileFindings::FileFindings(std::string path, const RcInfo& record)
    : path_(std::move(path)), record_(record) {
  for (int i = 0; i < kParamCount; ++i) {
    // The names are copied into one array so that Keys() can pass them to Suggestion as a span;
    // record_ is only a reference, so the record must outlive this object.
    apszKeys_[static_cast<size_t>(i)] = record.pParams[i].pszName;
  }
}

void FileFindings::StartLine(const ScannedLine& line) {
  position_.Advance(line.bLineEnd);
  // The key is cleared first, so the piece warnings below carry no key; it is set only further
  // down, just before the blank-line or comment note.
  key_.clear();
  // A line of exactly the buffer's room ends in an empty piece: harmless.
  if (position_.Piece() == 2 && !(line.raw.empty() && line.bLineEnd)) {
    Add(Severity::kWarning, "line is longer than " + std::to_string(kLastPieceChars) +
                                " characters: the reader splits it and reads each piece as a "
                                "line of its own");
  }
  std::string_view raw = line.raw;
  const size_t nZero = raw.find('\0');
  if (nZero != std::string_view::npos) {
    Add(Severity::kWarning, "zero byte in the line: the text after it is ignored");
    // Later checks see only the text before the zero byte, so a carriage return after it goes
    // unreported.
    raw = raw.substr(0, nZero);
  }
  if (raw.find('\r') != std::string_view::npos) {
    Add(Severity::kWarning, "carriage return inside the line: it stays part of the text");
  }
  key_ = line.key;
  if (line.kind == LineKind::kSkip) {
    Add(Severity::kNote, line.text.empty() ? "blank line" : "comment");
  }
}

void FileFindings::Add(Severity severity, std::string message) {
  diagnostics_.push_back({path_, position_.Line(), severity, key_, std::move(message)});
}

void FileFindings::AddFileLevel(Severity severity, std::string message) {
  diagnostics_.push_back({path_, 0, severity, std::string(), std::move(message)});
}

void FileFindings::InsertAt(size_t nSlot, int nLine, std::string key, Severity severity,
                            std::string message) {
  // An nSlot past the end is clamped to Count(), so such a finding is appended.
  const auto at = diagnostics_.begin() + static_cast<std::ptrdiff_t>(std::min(nSlot, Count()));
  diagnostics_.insert(at, {path_, nLine, severity, std::move(key), std::move(message)});
}

std::span<const char* const> FileFindings::RowTokens(int nRow) const {
  const Param& param = record_.pParams[nRow];
  // A row with no value table, or a count of zero or less, gives an empty span.
  if (param.ppszValue == nullptr || param.nCount <= 0) return {};
  return {param.ppszValue, static_cast<size_t>(param.nCount)};
}

std::string FileFindings::Suggestion(std::string_view word, std::span<const char* const> names) {
  const char* pszNearest = NearestName(word, names);
  return pszNearest != nullptr ? std::string("; did you mean '") + pszNearest + "'?" : "";
}

void FileFindings::AddUnknownKey() {
  // With a suggestion the message ends in it; only without one does it say the line is ignored.
  const std::string suggestion = Suggestion(key_, Keys());
  Add(Severity::kWarning, "key " + Quoted(key_) + " names no parameter" +
                              (suggestion.empty() ? ": the line is ignored" : suggestion));
}

void FileFindings::CheckNumber(const char* pszWhat, const char* pszEmpty, std::string_view text,
                               int32_t nRead, int16_t nStored) {
  // The empty and non-numeric warnings exclude each other, but the range check runs either way:
  // "99999" gets only the range warning, with the stored value the caller narrowed.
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
