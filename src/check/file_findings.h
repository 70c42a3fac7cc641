// What the checker's function-list and rc units share: the findings about
// one file, collected line by line, and the wordings both use.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check/diagnostic.h"
#include "check/line_position.h"
#include "kvfiletool/line_scanner.h"
#include "kvfiletool/rc_info.h"

// `text` in single quotes, fit for a message.
std::string Quoted(std::string_view text);

class FileFindings {
 public:
  // Findings about the file `path`, read into `record`.
  FileFindings(std::string path, const RcInfo& record);

  // Starts a reported line: numbers it, and warns about what its piece holds
  // that the readers pass over without a word (an over-long line, a zero
  // byte, a carriage return). Blank lines and comments get their note.
  void StartLine(const ScannedLine& line);

  // A finding at the current line, under its key.
  void Add(Severity severity, std::string message);
  // A finding about the file as a whole.
  void AddFileLevel(Severity severity, std::string message);
  // The number of findings so far: where one decided later is to go.
  size_t Count() const { return diagnostics_.size(); }
  // A finding at line `nLine` under `key`, decided once later lines were
  // read: placed at `nSlot`, a Count() taken while that line was reported,
  // so that the findings stay in line order.
  void InsertAt(size_t nSlot, int nLine, std::string key, Severity severity, std::string message);

  int Line() const { return position_.Line(); }
  // The current key line's key as written, or empty.
  const std::string& Key() const { return key_; }

  const char* RowName(int nRow) const { return record_.pParams[nRow].pszName; }
  // Row `nRow` of the record as read so far.
  const Param& Row(int nRow) const { return record_.pParams[nRow]; }
  std::span<const char* const> Keys() const { return apszKeys_; }
  std::span<const char* const> RowTokens(int nRow) const;
  // "; did you mean 'x'?" for the name nearest to `word`, or empty.
  static std::string Suggestion(std::string_view word, std::span<const char* const> names);

  // The current key names no row.
  void AddUnknownKey();
  // A number as the readers take it: an empty or partly numeric text and a
  // value beyond 16 bits are read without complaint, so say what was stored.
  void CheckNumber(const char* pszWhat, const char* pszEmpty, std::string_view text, int32_t nRead,
                   int16_t nStored);

  std::vector<Diagnostic> Take() { return std::move(diagnostics_); }

 private:
  std::string path_;
  const RcInfo& record_;
  std::array<const char*, kParamCount> apszKeys_{};
  LinePosition position_;
  std::string key_;
  std::vector<Diagnostic> diagnostics_;
};
