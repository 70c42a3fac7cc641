#include "kvfiletool/line_scanner.h"

#include <cstring>
#include <string_view>

#include "diag/assert.h"
#include "kvfiletool/rc_info.h"

char* ReadLine(char* pszBuf, int nSize, FILE* pFile) {
  return ReadLinePiece(pszBuf, nSize, pFile, nullptr);
}

char* ReadLinePiece(char* pszBuf, int nSize, FILE* pFile, LinePiece* pPiece) {
  KV_ASSERT(pszBuf);
  KV_ASSERT(pFile);
  KV_ASSERT(nSize >= 2);  // room for one character, or a caller would loop forever

  // Character by character rather than fgets: the count is then exact even
  // when the line holds a zero byte, which the line-end decisions need. The
  // stream belongs to one reader in a single-threaded process, so the
  // unlocked form is safe and spares a function call per character.
  const int nLimit = nSize - 1;
  int n = 0;
  int nConsumed = 0;
  bool bNewline = false;
  bool bEnd = false;
  while (n < nLimit) {
    const int c = getc_unlocked(pFile);
    if (c == EOF) {
      bEnd = true;
      break;
    }
    ++nConsumed;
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
        ++nConsumed;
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
    pPiece->nConsumed = nConsumed;
  }
  return pszBuf;
}

namespace {

// Copies `pszIn` to `pszOut` without its spaces and tabs, up to the first
// zero byte; the two may be the same buffer. Returns the length copied.
size_t CopyWithoutBlanks(const char* pszIn, char* pszOut) {
  char* pszEnd = pszOut;
  for (; *pszIn != '\0'; ++pszIn) {
    if (*pszIn != ' ' && *pszIn != '\t') *pszEnd++ = *pszIn;
  }
  *pszEnd = '\0';
  return static_cast<size_t>(pszEnd - pszOut);
}

}  // namespace

char* RemoveBlanks(char* pszLine) {
  KV_ASSERT(pszLine);
  CopyWithoutBlanks(pszLine, pszLine);
  return pszLine;
}

int FindParamByKey(const char* pszLine, char* pszValue, size_t nValueSize) {
  KV_ASSERT(pszLine);
  KV_ASSERT(pszValue);
  KV_ASSERT(nValueSize > 0);
  const char* pszEqual = std::strchr(pszLine, '=');
  if (pszEqual == nullptr) return -2;

  const char* pszText = pszEqual + 1;
  size_t nLength = std::strlen(pszText);
  if (nLength > nValueSize - 1) nLength = nValueSize - 1;
  std::memcpy(pszValue, pszText, nLength);
  pszValue[nLength] = '\0';
  return FindRowByKey(std::string_view(pszLine, static_cast<size_t>(pszEqual - pszLine)));
}

int FindRowByKey(std::string_view key) {
  if (key.empty()) return -1;  // no name is empty
  for (int i = 0; i < g_RcInfo.nParamCount; ++i) {
    // Compared in place: measuring every name first would cost a scan of all
    // twenty names on every line. The first letters tell most names apart
    // before a call is made.
    const char* pszName = g_RcInfo.pParams[i].pszName;
    if (pszName[0] == key[0] && std::strncmp(pszName, key.data(), key.size()) == 0 &&
        pszName[key.size()] == '\0') {
      return i;
    }
  }
  return -1;
}

LineKind ClassifyLine(const char* pszLine) {
  KV_ASSERT(pszLine);
  if (pszLine[0] == '\0' || pszLine[0] == '#') return LineKind::kSkip;
  if (pszLine[0] == '[') return LineKind::kHeader;
  return LineKind::kKey;
}

bool LineScanner::Next(ScannedLine* pLine) {
  KV_ASSERT(pLine);
  LinePiece piece;
  if (bTooLarge_ || ReadLinePiece(szRaw_, sizeof szRaw_, pFile_, &piece) == nullptr) return false;
  if (static_cast<size_t>(piece.nConsumed) > nBytesLeft_) {
    bTooLarge_ = true;
    return false;
  }
  nBytesLeft_ -= static_cast<size_t>(piece.nConsumed);
  const size_t nTextLength = CopyWithoutBlanks(szRaw_, szText_);
  ScannedLine& line = *pLine;
  line.raw = std::string_view(szRaw_, static_cast<size_t>(piece.nLength));
  line.bLineEnd = piece.bLineEnd;
  line.text = std::string_view(szText_, nTextLength);
  line.kind = ClassifyLine(szText_);
  line.key = {};
  line.value = {};
  line.bEqual = false;
  if (line.kind == LineKind::kKey) {
    const size_t nEqual = line.text.find('=');
    line.bEqual = nEqual != std::string_view::npos;
    line.key = line.text.substr(0, nEqual);
    if (line.bEqual) line.value = line.text.substr(nEqual + 1);
  }
  return true;
}
