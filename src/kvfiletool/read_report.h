// What the settings-file readers did with each line, for a program that
// explains a file or shows where a setting came from. A reader is handed a
// reporter (or none) by its caller; it makes every decision itself and tells
// it afterwards, one call per line. A reporter changes nothing the reader
// does, and the reader prints nothing: its caller words any failure.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "diag/error_report.h"
#include "kvfiletool/line_scanner.h"

// How a reader's pass over a stream ended.
enum class ReadEnd {
  kEndOfFile,  // every line was read
  kReadError,  // the stream failed before its end: the file was read in part
  kTooLarge,   // the stream held more than a settings file may: read in part
  kFormError,  // rc file: the last line reported broke a header rule; no
               // line after it was read
};

struct ReadResult {
  ReadEnd end = ReadEnd::kEndOfFile;
  // What the tool makes of it: 0, ERR_CANNOT_OPEN_FILE (a read error or a
  // file too large, reported with the path) or ERR_INVALID_PRINTER_NAME (a
  // form error).
  int nCode = 0;
};

// How a reader's pass ended once `scanner` gave no more lines; a part of a
// file would leave the settings partial, so it fails the read.
inline ReadResult EndOfScan(const LineScanner& scanner) {
  if (scanner.TooLarge()) return {ReadEnd::kTooLarge, ERR_CANNOT_OPEN_FILE};
  if (scanner.Failed()) return {ReadEnd::kReadError, ERR_CANNOT_OPEN_FILE};
  return {};
}

// ---- Function-list file

enum class FuncLineAction {
  kSkipped,          // blank line or comment
  kSelectionHeader,  // the exact selection header: the lines below are read
  kOtherHeader,      // any other header: the lines below are ignored
  kOutsideSection,   // a key line outside every selection section: ignored
  kNoEqualSign,      // a key line without "=": ignored
  kUnknownKey,       // the key names no row: ignored
  kFixedRow,         // the row is always fully available: ignored
  kList,             // a list row's items: see `list`
  kRange,            // a numeric row's range: see `range`
};

// How an item list "{a,b,...}" ended.
enum class ListEnd {
  kNoOpeningBrace,  // the value does not begin with "{": nothing read
  kClosed,          // the element after the last "," ended at a "}"
  kUnclosed,        // no "}" after the last ",": that element is dropped
};

struct ListElement {
  std::string_view text;
  bool bMatched = false;  // a token of the row: made available
};

struct ListReport {
  std::span<const ListElement> elements;  // in the order written
  ListEnd end = ListEnd::kNoOpeningBrace;
  // After "}" when closed, the dropped element when unclosed, the whole
  // value when it lacks "{".
  std::string_view rest;
};

// Why a range value changed nothing, or kNone when it was stored.
enum class RangeFault {
  kNone,
  kNoOpeningBrace,
  kNoOpeningQuote,  // the character after "{" is not a double quote
  kNoTilde,
  kNoClosingQuote,
};

struct RangeReport {
  RangeFault fault = RangeFault::kNone;
  // The rest only when fault is kNone.
  std::string_view first;  // bound texts, in the order written
  std::string_view second;
  std::string_view rest;  // what follows the closing quote
  int32_t nFirst = 0;     // the bounds as converted
  int32_t nSecond = 0;
  int16_t nMin = 0;  // the range as stored
  int16_t nMax = 0;
};

// Made afresh for every line: a field that belongs to other actions than
// the line's holds its default.
struct FuncLineReport {
  ScannedLine line;
  FuncLineAction action = FuncLineAction::kSkipped;
  int nRow = -1;      // kFixedRow, kList, kRange: the row the key names; else -1
  ListReport list;    // kList only
  RangeReport range;  // kRange only
};

class FuncListReporter {
 public:
  virtual ~FuncListReporter() = default;
  // Every line, every piece of an over-long line, once it has been read.
  // The report's texts hold only during the call.
  virtual void OnLine(const FuncLineReport& report) = 0;
};

// ---- RC file

enum class RcLineAction {
  kSkipped,          // blank line or comment
  kPrinterNamed,     // the header's name is the printer name: see `header`
  kSecondHeader,     // form error: only one header is allowed
  kNoPrinterName,    // form error: "[" alone, or "[]"
  kNameTooLong,      // form error: over 31 characters (see `header`)
  kKeyBeforeHeader,  // form error: a key line before the header
  kNoEqualSign,      // a key line without "=": ignored
  kUnknownKey,       // the key names no row: ignored (so is "KVResolution")
  kItemSelected,     // a list row: the value's item is selected
  kNotAToken,        // a list row: the value is not a token of the row, the
                     // selection stays as it was
  kNumberStored,     // a numeric row: see nConverted and nStored
};

// The actions after which the tool refuses the file (code 5).
constexpr bool IsFormError(RcLineAction action) {
  return action == RcLineAction::kSecondHeader || action == RcLineAction::kNoPrinterName ||
         action == RcLineAction::kNameTooLong || action == RcLineAction::kKeyBeforeHeader;
}

struct RcHeaderReport {
  std::string_view name;  // the name as delimited (kPrinterNamed, kNoPrinterName,
                          // kNameTooLong)
  bool bClosed = false;   // a "]" ended the name
  std::string_view rest;  // what follows that "]"
};

// Made afresh for every line: a field that belongs to other actions than
// the line's holds its default.
struct RcLineReport {
  ScannedLine line;
  RcLineAction action = RcLineAction::kSkipped;
  RcHeaderReport header;   // kPrinterNamed, kNoPrinterName, kNameTooLong
  int nRow = -1;           // kItemSelected, kNotAToken, kNumberStored; else -1
  int32_t nConverted = 0;  // kNumberStored: the value as converted, 32 bits
  int16_t nStored = 0;     // and as the row stores it: its low 16 bits
};

class RcFileReporter {
 public:
  virtual ~RcFileReporter() = default;
  // Every line, every piece of an over-long line, once it has been read;
  // after a form error no more. The report's texts hold only during the call.
  virtual void OnLine(const RcLineReport& report) = 0;
};
