// The lexical rules shared by both settings-file readers: read a line,
// squeeze out its blanks, split key=value and find the row the key names.
#pragma once

#include <array>
#include <cstddef>
#include <cstdio>
#include <string_view>

#include "fixed/limits.h"

// Part of the module interface; the tool does not call it.
// Reads at most `nSize` - 1 characters into `pszBuf`, stopping after a
// newline, and cuts the line end off. Returns `pszBuf`, or null at the end of
// the file or on a read error (tell them apart with ferror).
//
// The line end is the newline, or a carriage return and newline together, or
// a carriage return that ends the file; a carriage return anywhere else stays
// in the line. A longer line comes back in pieces of `nSize` - 1 characters.
char* ReadLine(char* pszBuf, int nSize, FILE* pFile);

// What ReadLine leaves unsaid about the piece it returned.
struct LinePiece {
  int nLength = 0;        // characters stored, a zero byte counted too
  bool bLineEnd = false;  // the piece ends its physical line (line end or end of file)
  int nConsumed = 0;      // bytes taken from the stream, the line end included
};

// ReadLine that also fills `*pPiece` (may be null); the same line rules.
char* ReadLinePiece(char* pszBuf, int nSize, FILE* pFile, LinePiece* pPiece);

// Part of the module interface; the tool does not call it.
// Deletes every space and tab in `pszLine`, in place; returns `pszLine`.
char* RemoveBlanks(char* pszLine);

// Part of the module interface; the tool does not call it.
// Splits "key=value" at the first "=": copies the value into `pszValue`
// (room `nValueSize`, always terminated) and returns the row of g_RcInfo
// whose key equals the text before it, or -1. Returns -2, leaving
// `pszValue` untouched, when the line has no "=".
int FindParamByKey(const char* pszLine, char* pszValue, size_t nValueSize);

// The row of g_RcInfo whose key is `key`, or -1. The keys are the table's
// constant data, the same in every record.
int FindRowByKey(std::string_view key);

// What a squeezed line is to both readers, decided by its first character.
enum class LineKind {
  kSkip,    // empty, or a "#" comment
  kHeader,  // "[" section header
  kKey,     // anything else: key=value (possibly without "=")
};

LineKind ClassifyLine(const char* pszLine);

// One piece as both readers take it. The texts point into the scanner that
// made it and hold until it reads the next piece.
struct ScannedLine {
  std::string_view raw;   // as read: line end cut off, zero bytes kept
  bool bLineEnd = true;   // ends its physical line; false for every piece of
                          // an over-long line but its last
  std::string_view text;  // `raw` without spaces and tabs, up to a zero byte
  LineKind kind = LineKind::kSkip;
  // Key lines, split at the first "=". `text` and `value` end where the
  // squeezed line ends, so their data() is a terminated C string.
  std::string_view key;    // the text before the "=", or the whole line without one
  std::string_view value;  // the text after it
  bool bEqual = false;     // the line has a "="
};

// Reads a stream piece by piece: each piece is read, squeezed, classified
// and, for key lines, split, the same way for both readers. It stops once
// more than `nMaxBytes` have come from the stream, whatever the file's size
// said when it was opened. It reads the stream in blocks of its own, so the
// stream's position tells nothing about the pieces taken.
class LineScanner {
 public:
  explicit LineScanner(FILE* pFile, size_t nMaxBytes = kMaxSettingsFileBytes)
      : pFile_(pFile), nBytesLeft_(nMaxBytes) {}
  // The same over bytes already read, which must outlive the scanner.
  explicit LineScanner(std::string_view bytes, size_t nMaxBytes = kMaxSettingsFileBytes)
      : nBytesLeft_(nMaxBytes), pData_(bytes.data()), nEnd_(bytes.size()), bEnded_(true) {}
  LineScanner(const LineScanner&) = delete;
  LineScanner& operator=(const LineScanner&) = delete;

  // Reads the next piece into `*pLine`. False at the end of the stream, on
  // a read error or past the limit (then Failed()), with `*pLine` unchanged.
  bool Next(ScannedLine* pLine);
  bool Failed() const { return bTooLarge_ || (pFile_ != nullptr && std::ferror(pFile_) != 0); }
  // Failed because the stream held more than the limit.
  bool TooLarge() const { return bTooLarge_; }

 private:
  // The bytes read and not yet taken.
  std::string_view Window() const;
  // Moves them to the front of the block and reads as many more as fit.
  void Refill();

  FILE* pFile_ = nullptr;  // null: bytes already read
  size_t nBytesLeft_;
  bool bTooLarge_ = false;
  // Room for a whole piece and the character after it; the piece's raw
  // text is read where it lies here.
  std::array<char, 4096> aBuf_{};
  // The bytes read and not yet taken are pData_[nStart_, nEnd_): in aBuf_,
  // or in the bytes given.
  const char* pData_ = aBuf_.data();
  size_t nStart_ = 0;
  size_t nEnd_ = 0;
  // Set once a read came short (the stream ended, or failed), or from the
  // start over bytes given.
  bool bEnded_ = false;
  char szText_[kLineSize]{};
};
