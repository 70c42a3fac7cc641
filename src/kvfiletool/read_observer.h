// Lets a diagnostic program hear, line by line, what the settings-file
// readers decided. The readers make every decision themselves and only
// report it here; nothing an observer does changes what they read.
//
// The tool installs no observer: each event point then costs one test of a
// null pointer, and the readers print their failures as they always do.
#pragma once

#include <cstdint>
#include <string_view>

#include "kvfiletool/line_scanner.h"

// How an item list "{a,b,...}" ended.
enum class ListEnd {
  kNoOpeningBrace,  // the value does not begin with "{": nothing read
  kClosed,          // the element after the last "," ended at a "}"
  kUnclosed,        // no "}" after the last ",": that element is dropped
};

// Why a range value changed nothing, or kNone when it was stored.
enum class RangeFault {
  kNone,
  kNoOpeningBrace,
  kNoOpeningQuote,  // the character after "{" is not a double quote
  kNoTilde,
  kNoClosingQuote,
};

struct RangeEvent {
  int nRow = 0;
  RangeFault fault = RangeFault::kNone;
  // The rest only when fault is kNone.
  std::string_view first;   // bound texts, in the order written
  std::string_view second;
  std::string_view rest;    // what follows the closing quote
  int32_t nFirst = 0;       // the bounds as converted
  int32_t nSecond = 0;
  int16_t nMin = 0;         // the range as stored
  int16_t nMax = 0;
};

// Why the rc reader refused a header line, or kNone when it took the name.
enum class RcHeaderFault {
  kNone,
  kSecondHeader,
  kNoName,       // "[" alone, or "[]"
  kNameTooLong,  // over 31 characters
};

struct RcHeaderEvent {
  RcHeaderFault fault = RcHeaderFault::kNone;
  std::string_view name;  // the name as delimited (also when refused for its length)
  bool bClosed = false;   // a "]" ended the name
  std::string_view rest;  // what follows that "]"
};

// Every callback does nothing unless overridden. Texts are valid only during
// the call.
class ReadObserver {
 public:
  virtual ~ReadObserver() = default;

  // Both readers. `raw` is the piece as read, before squeezing; `bLineEnd`
  // is false for every piece of an over-long line but its last.
  virtual void OnPiece(std::string_view /*raw*/, bool /*bLineEnd*/) {}
  // The squeezed piece and what its first character makes of it.
  virtual void OnLine(const char* /*pszLine*/, LineKind /*kind*/) {}
  // The reader failed with `nCode` (1: cannot open or read, 5: rc form
  // error); with an observer installed the readers print nothing.
  virtual void OnReadFailure(int /*nCode*/) {}

  // Function-list file.
  virtual void OnFuncSection(const char* /*pszHeader*/, bool /*bSelection*/) {}
  // A key line outside every selection section: ignored.
  virtual void OnFuncKeyOutsideSection() {}
  // A key line of a selection section: the row the key names (-1 none,
  // -2 no "="), the kind that decides how it is read, and the value.
  virtual void OnFuncKey(int /*nRow*/, int /*nKind*/, const char* /*pszValue*/) {}
  virtual void OnListElement(int /*nRow*/, std::string_view /*element*/, bool /*bMatched*/) {}
  // `rest`: after "}" when closed, the dropped element when unclosed, the
  // whole value when it lacks "{".
  virtual void OnListEnd(int /*nRow*/, ListEnd /*end*/, std::string_view /*rest*/) {}
  virtual void OnRange(const RangeEvent& /*event*/) {}

  // RC file.
  virtual void OnRcHeader(const RcHeaderEvent& /*event*/) {}
  // A key line before the header: a form error.
  virtual void OnRcKeyBeforeHeader() {}
  // A key line after the header: the row (-1 none, -2 no "=") and value.
  virtual void OnRcKey(int /*nRow*/, const char* /*pszValue*/) {}
  // SelectItem's result for a list row (0, or -1: not a token of the row).
  virtual void OnRcSelect(int /*nRow*/, int /*nResult*/) {}
  // The value a numeric row holds after the line.
  virtual void OnRcNumber(int /*nRow*/, int16_t /*nStored*/) {}
};

namespace kvread_detail {
inline ReadObserver* g_pReadObserver = nullptr;
}  // namespace kvread_detail

// The observer that hears the readers from now on; null for none.
inline void SetReadObserver(ReadObserver* pObserver) {
  kvread_detail::g_pReadObserver = pObserver;
}

// The installed observer, or null.
inline ReadObserver* ActiveReadObserver() { return kvread_detail::g_pReadObserver; }

// Installs an observer for one scope and puts the previous one back.
class ScopedReadObserver {
 public:
  explicit ScopedReadObserver(ReadObserver* pObserver) : pPrevious_(ActiveReadObserver()) {
    SetReadObserver(pObserver);
  }
  ~ScopedReadObserver() { SetReadObserver(pPrevious_); }
  ScopedReadObserver(const ScopedReadObserver&) = delete;
  ScopedReadObserver& operator=(const ScopedReadObserver&) = delete;

 private:
  ReadObserver* pPrevious_;
};

// A reader's failure: told to the observer when there is one, otherwise
// reported as always (ReportError). Returns `nCode`.
int ReportReadFailure(int nCode, const char* pszText);
