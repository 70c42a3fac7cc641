#include "kvfiletool/line_scanner.h"

#include <cstring>
#include <string_view>

#include "diag/check.h"
#include "kvfiletool/rc_info.h"
#include "kvfiletool/read_observer.h"

char* ReadLine(char* pszBuf, int nSize, FILE* pFile) {
  return ReadLinePiece(pszBuf, nSize, pFile, nullptr);
}

char* ReadLinePiece(char* pszBuf, int nSize, FILE* pFile, LinePiece* pPiece) {
  KV_CHECK(pszBuf);
  KV_CHECK(pFile);
  KV_CHECK(nSize >= 2);  // room for one character, or a caller would loop forever

  // Character by character rather than fgets: the count is then exact even
  // when the line holds a zero byte, which the line-end decisions need. The
  // stream belongs to one reader in a single-threaded process, so the
  // unlocked form is safe and spares a function call per character.
  const int nLimit = nSize - 1;
  int n = 0;
  bool bNewline = false;
  bool bEnd = false;
  while (n < nLimit) {
    const int c = getc_unlocked(pFile);
    if (c == EOF) {
      bEnd = true;
      break;
    }
    if (c == '\n') {
      bNewline = true;
      break;
    }
    pszBuf[n++] = static_cast<char>(c);
  }
  if (bEnd && (std::ferror(pFile) || n == 0)) return nullptr;

  // A carriage return counts as part of the line end only directly before
  // the newline or the end of the file. When the piece filled the buffer
  // with a carriage return, look at the next character to decide; a
  // following newline is taken with it, so a CRLF file reads like an LF file.
  if (n > 0 && pszBuf[n - 1] == '\r') {
    if (bNewline || bEnd) {
      --n;
    } else {
      const int c = getc_unlocked(pFile);
      if (c == '\n') {
        --n;
        bNewline = true;
      } else if (c == EOF) {
        if (std::ferror(pFile)) return nullptr;
        --n;
        bEnd = true;
      } else {
        std::ungetc(c, pFile);
      }
    }
  }
  pszBuf[n] = '\0';
  if (pPiece != nullptr) {
    pPiece->nLength = n;
    pPiece->bLineEnd = bNewline || bEnd;
  }
  return pszBuf;
}

char* RemoveBlanks(char* pszLine) {
  KV_CHECK(pszLine);
  char* pszOut = pszLine;
  for (const char* pszIn = pszLine; *pszIn != '\0'; ++pszIn) {
    if (*pszIn != ' ' && *pszIn != '\t') *pszOut++ = *pszIn;
  }
  *pszOut = '\0';
  return pszLine;
}

int FindParamByKey(const char* pszLine, char* pszValue, size_t nValueSize) {
  KV_CHECK(pszLine);
  KV_CHECK(pszValue);
  KV_CHECK(nValueSize > 0);
  const char* pszEqual = std::strchr(pszLine, '=');
  if (pszEqual == nullptr) return -2;

  const char* pszText = pszEqual + 1;
  size_t nLength = std::strlen(pszText);
  if (nLength > nValueSize - 1) nLength = nValueSize - 1;
  std::memcpy(pszValue, pszText, nLength);
  pszValue[nLength] = '\0';

  const std::string_view key(pszLine, static_cast<size_t>(pszEqual - pszLine));
  for (int i = 0; i < g_RcInfo.nParamCount; ++i) {
    // Compared in place: measuring every name first would cost a scan of all
    // twenty names on every line.
    const char* pszName = g_RcInfo.pParams[i].pszName;
    if (std::strncmp(pszName, key.data(), key.size()) == 0 && pszName[key.size()] == '\0') {
      return i;
    }
  }
  return -1;
}

LineKind ClassifyLine(const char* pszLine) {
  KV_CHECK(pszLine);
  if (pszLine[0] == '\0' || pszLine[0] == '#') return LineKind::kSkip;
  if (pszLine[0] == '[') return LineKind::kHeader;
  return LineKind::kKey;
}

bool ScanSettingsLine(char* pszLine, int nSize, FILE* pFile, LineKind* pKind) {
  KV_CHECK(pKind);
  LinePiece piece;
  if (ReadLinePiece(pszLine, nSize, pFile, &piece) == nullptr) return false;
  ReadObserver* const pObserver = ActiveReadObserver();
  if (pObserver != nullptr) {
    pObserver->OnPiece(std::string_view(pszLine, static_cast<size_t>(piece.nLength)),
                       piece.bLineEnd);
  }
  RemoveBlanks(pszLine);
  *pKind = ClassifyLine(pszLine);
  if (pObserver != nullptr) pObserver->OnLine(pszLine, *pKind);
  return true;
}
