// The lexical rules shared by both settings-file readers: read a line,
// squeeze out its blanks, split key=value and find the row the key names.
#pragma once

#include <cstddef>
#include <cstdio>

inline constexpr int kLineSize = 1024;  // buffer room: at most 1023 characters a line

// Reads at most `nSize` - 1 characters into `pszBuf`, stopping after a
// newline, and cuts the line end off. Returns `pszBuf`, or null at the end of
// the file or on a read error (tell them apart with ferror).
//
// The line end is the newline, or a carriage return and newline together, or
// a carriage return that ends the file; a carriage return anywhere else stays
// in the line. A longer line comes back in pieces of `nSize` - 1 characters.
char* ReadLine(char* pszBuf, int nSize, FILE* pFile);

// What ReadLine leaves unsaid about the piece it returned; the readers pass
// it on to a diagnostic observer, which numbers the physical lines with it.
struct LinePiece {
  int nLength = 0;        // characters stored, a zero byte counted too
  bool bLineEnd = false;  // the piece ends its physical line (line end or end of file)
};

// ReadLine that also fills `*pPiece` (may be null); the same line rules.
char* ReadLinePiece(char* pszBuf, int nSize, FILE* pFile, LinePiece* pPiece);

// Deletes every space and tab in `pszLine`, in place; returns `pszLine`.
char* RemoveBlanks(char* pszLine);

// Splits "key=value" at the first "=": copies the value into `pszValue`
// (room `nValueSize`, always terminated) and returns the row of g_RcInfo
// whose key equals the text before it, or -1. Returns -2, leaving
// `pszValue` untouched, when the line has no "=".
int FindParamByKey(const char* pszLine, char* pszValue, size_t nValueSize);

// What a squeezed line is to both readers, decided by its first character.
enum class LineKind {
  kSkip,    // empty, or a "#" comment
  kHeader,  // "[" section header
  kKey,     // anything else: key=value (possibly without "=")
};

LineKind ClassifyLine(const char* pszLine);

// The step both readers take for every line: read the next piece into
// `pszLine` (room `nSize`), let an installed read observer see it, squeeze
// its blanks and classify it into `*pKind`. False at the end of the file or
// on a read error (tell them apart with ferror).
bool ScanSettingsLine(char* pszLine, int nSize, FILE* pFile, LineKind* pKind);
