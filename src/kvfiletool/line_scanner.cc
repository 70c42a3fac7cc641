#include "kvfiletool/line_scanner.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "diag/assert.h"
#include "kvfiletool/rc_info.h"

namespace {

// Whether more of a stream can come than a reader holds.
enum class StreamEnd {
  kNotYet,  // more may come
  kEnd,     // the stream ended
  kError,   // the stream failed: what a piece would need beyond is lost
};

// Where the first piece of `window`, the stream's next bytes, ends.
struct PieceBounds {
  bool bFound = false;     // a piece: the fields below hold
  bool bNeedMore = false;  // no piece yet: the rule needs bytes beyond the window
  size_t nLength = 0;      // characters of the piece, its line end cut off
  size_t nConsumed = 0;    // bytes the piece takes, the line end included
  bool bLineEnd = false;   // the piece ends its physical line
};

// The line rules, in one place for every reader. A piece runs to the
// newline, to `nLimit` characters or to the end of the stream. The line end
// is the newline, or a carriage return and newline together, or a
// carriage return that ends the stream; a carriage return anywhere else
// stays in the line. Where a piece fills `nLimit` with a carriage return,
// the character after it decides, and a newline there is taken with it, so
// a CRLF file reads like an LF file. A piece the stream's failure cuts
// short is no piece.
PieceBounds FindPiece(std::string_view window, StreamEnd end, size_t nLimit) {
  PieceBounds piece;
  const size_t nScan = std::min(window.size(), nLimit);
  const void* pNewline = std::memchr(window.data(), '\n', nScan);
  if (pNewline != nullptr) {
    piece.nLength = static_cast<size_t>(static_cast<const char*>(pNewline) - window.data());
    piece.nConsumed = piece.nLength + 1;
    piece.bLineEnd = true;
  } else if (window.size() >= nLimit) {
    piece.nLength = nLimit;
    piece.nConsumed = nLimit;
    if (window[nLimit - 1] == '\r') {
      if (window.size() > nLimit) {
        piece.bLineEnd = window[nLimit] == '\n';
        if (piece.bLineEnd) ++piece.nConsumed;
      } else if (end == StreamEnd::kNotYet) {
        piece.bNeedMore = true;
        return piece;
      } else if (end == StreamEnd::kError) {
        return piece;
      } else {
        piece.bLineEnd = true;
      }
    }
  } else if (end == StreamEnd::kNotYet) {
    piece.bNeedMore = true;
    return piece;
  } else if (end == StreamEnd::kError || window.empty()) {
    return piece;
  } else {
    piece.nLength = window.size();
    piece.nConsumed = window.size();
    piece.bLineEnd = true;
  }
  // The carriage return of a line end goes with it.
  if (piece.bLineEnd && piece.nLength > 0 && window[piece.nLength - 1] == '\r') --piece.nLength;
  piece.bFound = true;
  return piece;
}

StreamEnd EndOf(FILE* pFile) {
  return pFile != nullptr && std::ferror(pFile) ? StreamEnd::kError : StreamEnd::kEnd;
}

}  // namespace

char* ReadLine(char* pszBuf, int nSize, FILE* pFile) {
  return ReadLinePiece(pszBuf, nSize, pFile, nullptr);
}

char* ReadLinePiece(char* pszBuf, int nSize, FILE* pFile, LinePiece* pPiece) {
  KV_ASSERT(pszBuf);
  KV_ASSERT(pFile);
  KV_ASSERT(nSize >= 2);  // room for one character, or a caller would loop forever

  // Takes from the stream what FindPiece needs, no more: the characters up
  // to a newline or the limit, and after a full piece that ends in a
  // carriage return the character after it, in the terminator's room. One
  // character at a time rather than by fgets, so that a zero byte counts;
  // the stream belongs to one reader in a single-threaded process, so the
  // unlocked form is safe and spares a function call per character.
  const auto nLimit = static_cast<size_t>(nSize - 1);
  size_t n = 0;
  StreamEnd end = StreamEnd::kNotYet;
  while (n < nLimit && (n == 0 || pszBuf[n - 1] != '\n')) {
    const int c = getc_unlocked(pFile);
    if (c == EOF) {
      end = EndOf(pFile);
      break;
    }
    pszBuf[n++] = static_cast<char>(c);
  }
  if (n == nLimit && pszBuf[n - 1] == '\r') {
    const int c = getc_unlocked(pFile);
    if (c == EOF) {
      end = EndOf(pFile);
    } else {
      pszBuf[n++] = static_cast<char>(c);
    }
  }
  const PieceBounds piece = FindPiece(std::string_view(pszBuf, n), end, nLimit);
  if (!piece.bFound) return nullptr;
  // Only the character looked at after a full piece can be left over.
  if (piece.nConsumed < n) std::ungetc(static_cast<unsigned char>(pszBuf[n - 1]), pFile);
  pszBuf[piece.nLength] = '\0';
  if (pPiece != nullptr) {
    pPiece->nLength = static_cast<int>(piece.nLength);
    pPiece->bLineEnd = piece.bLineEnd;
    pPiece->nConsumed = static_cast<int>(piece.nConsumed);
  }
  return pszBuf;
}

namespace {

// Copies `in` to `pszOut` without its spaces and tabs, up to its first zero
// byte, and terminates it; `pszOut` may be where `in` lies. Returns the
// length copied.
size_t CopyWithoutBlanks(std::string_view in, char* pszOut) {
  in = in.substr(0, in.find('\0'));
  // Most lines hold no blank, or none before a comment's text: what comes
  // before the first is found by two searches and copied whole.
  const size_t nFirst = std::min(in.find(' '), in.find('\t'));
  const std::string_view plain = in.substr(0, nFirst);
  std::memmove(pszOut, plain.data(), plain.size());
  char* pszEnd = pszOut + plain.size();
  for (const char c : in.substr(plain.size())) {
    if (c != ' ' && c != '\t') *pszEnd++ = c;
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
  for (int i = 0; i < g_RcInfo.nParamCount; ++i) {
    if (IsTableText(g_RcInfo.pParams[i].pszName, key)) return i;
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
  if (bTooLarge_) return false;
  PieceBounds piece;
  for (;;) {
    const StreamEnd end = bEnded_ ? EndOf(pFile_) : StreamEnd::kNotYet;
    piece = FindPiece(Window(), end, kLineSize - 1);
    if (!piece.bNeedMore) break;
    Refill();
  }
  if (!piece.bFound) return false;
  if (piece.nConsumed > nBytesLeft_) {
    bTooLarge_ = true;
    return false;
  }
  nBytesLeft_ -= piece.nConsumed;
  const std::string_view raw(pData_ + nStart_, piece.nLength);
  nStart_ += piece.nConsumed;
  const size_t nTextLength = CopyWithoutBlanks(raw, szText_);
  ScannedLine& line = *pLine;
  line.raw = raw;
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

std::string_view LineScanner::Window() const {
  return std::string_view(pData_ + nStart_, nEnd_ - nStart_);
}

void LineScanner::Refill() {
  KV_ASSERT(pFile_ != nullptr);  // bytes given are all there is
  std::memmove(aBuf_.data(), aBuf_.data() + nStart_, nEnd_ - nStart_);
  nEnd_ -= nStart_;
  nStart_ = 0;
  const size_t nWanted = aBuf_.size() - nEnd_;
  const size_t nRead = std::fread(aBuf_.data() + nEnd_, 1, nWanted, pFile_);
  nEnd_ += nRead;
  bEnded_ = nRead < nWanted;
}
