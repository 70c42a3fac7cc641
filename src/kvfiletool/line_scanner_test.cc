#include "kvfiletool/line_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fixed/limits.h"
#include "os/handles.h"
#include "testing/memory_stream.h"
#include "testing/record_reset.h"
#include "testing/scratch_dir.h"

namespace {

using namespace std::string_literals;

// Every line ReadLine gives for a file holding `content`.
std::vector<std::string> ReadAllLines(const std::string& content) {
  const auto path = kvtest::ScratchDir() / "lines";
  kvtest::WriteFile(path, content);
  std::vector<std::string> lines;
  const UniqueFile pFile(std::fopen(path.c_str(), "r"));
  EXPECT_NE(pFile, nullptr);
  if (!pFile) return lines;
  char szLine[kLineSize];
  while (ReadLine(szLine, sizeof szLine, pFile.get()) != nullptr) lines.emplace_back(szLine);
  EXPECT_FALSE(std::ferror(pFile.get()));
  return lines;
}

std::string Xs(size_t n) { return std::string(n, 'x'); }

TEST(ReadLine, SplitsLinesAndMendsCrlfEnds) {
  using Lines = std::vector<std::string>;
  static const struct {
    const char* pszName;
    std::string content;
    Lines lines;
  } cases[] = {
      {"lf", "a\nb\n", {"a", "b"}},
      {"last line without newline", "a\nb", {"a", "b"}},
      {"empty file", "", {}},
      {"empty lines", "\n\n", {"", ""}},
      {"crlf reads like lf", "a\r\n\r\nb\r\n", {"a", "", "b"}},
      {"cr ending the file", "a\r\nb\r", {"a", "b"}},
      {"lone cr kept", "a\rb\n\r#\n", {"a\rb", "\r#"}},
      {"only the cr at the end goes", "a\r\r\n", {"a\r"}},
      {"zero byte ends the text", std::string("a\0b\nc\n", 6), {"a", "c"}},
      {"1023 and newline", Xs(1023) + "\n", {Xs(1023), ""}},
      {"1024 and newline", Xs(1024) + "\n", {Xs(1023), "x"}},
      {"pieces", Xs(2500), {Xs(1023), Xs(1023), Xs(454)}},
      {"1023 and crlf", Xs(1023) + "\r\nb\n", {Xs(1023), "", "b"}},
      // The carriage return fills the buffer: the next character decides.
      {"cr at piece end, then lf", Xs(1022) + "\r\nb\n", {Xs(1022), "b"}},
      {"cr at piece end, then eof", Xs(1022) + "\r", {Xs(1022)}},
      {"cr at piece end, then text", Xs(1022) + "\rb\n", {Xs(1022) + "\r", "b"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadAllLines(c.content), c.lines) << c.pszName;
  }
}

TEST(ReadLine, ReadErrorGivesNull) {
  // A directory opens as a stream on Linux, but every read fails.
  const UniqueFile pFile(std::fopen(kvtest::ScratchDir().c_str(), "r"));
  ASSERT_NE(pFile, nullptr);
  char szLine[kLineSize] = "untouched";
  EXPECT_EQ(ReadLine(szLine, sizeof szLine, pFile.get()), nullptr);
  EXPECT_TRUE(std::ferror(pFile.get()));
}

TEST(RemoveBlanks, DeletesOnlySpacesAndTabs) {
  static const struct {
    const char* pszIn;
    const char* pszOut;
  } cases[] = {
      {" Media = Plain Duplex \t", "Media=PlainDuplex"},
      {"\t \t", ""},
      {"", ""},
      {"a\r\f\vb \r", "a\r\f\vb\r"},
  };
  for (const auto& c : cases) {
    char szLine[64];
    std::snprintf(szLine, sizeof szLine, "%s", c.pszIn);
    EXPECT_EQ(RemoveBlanks(szLine), szLine);
    EXPECT_STREQ(szLine, c.pszOut) << '"' << c.pszIn << '"';
  }
}

TEST(FindParamByKey, SplitsAtTheFirstEqualSign) {
  kvtest::ResetRcInfo();
  static const struct {
    const char* pszLine;
    int nRow;
    const char* pszValue;  // "(untouched)" when the buffer must keep its text
  } cases[] = {
      {"Media=Plain", 0, "Plain"},
      {"BlueKey=", 19, ""},
      {"Media=a=b", 0, "a=b"},
      {"KVDuplexMode=Duplex1", 14, "Duplex1"},
      {"media=Plain", -1, "Plain"},
      {"KVResolution=600", -1, "600"},
      {"=x", -1, "x"},
      {"Media", -2, "(untouched)"},
      {"", -2, "(untouched)"},
  };
  for (const auto& c : cases) {
    char szValue[kLineSize] = "(untouched)";
    EXPECT_EQ(FindParamByKey(c.pszLine, szValue, sizeof szValue), c.nRow) << c.pszLine;
    EXPECT_STREQ(szValue, c.pszValue) << c.pszLine;
  }
}

TEST(FindParamByKey, ValueCopyIsBounded) {
  kvtest::ResetRcInfo();
  char szValue[8];
  std::memset(szValue, '#', sizeof szValue);
  EXPECT_EQ(FindParamByKey("PaperType=DoublePostcardRotated", szValue, 4), 3);
  EXPECT_STREQ(szValue, "Dou");
  EXPECT_EQ(szValue[4], '#');  // nothing written past the given room
}

TEST(ClassifyLine, FirstCharacterDecides) {
  static const struct {
    const char* pszLine;
    LineKind kind;
  } cases[] = {
      {"", LineKind::kSkip},     {"#Media=Plain", LineKind::kSkip}, {"[x", LineKind::kHeader},
      {"[", LineKind::kHeader},  {"Media=Plain", LineKind::kKey},   {"\r", LineKind::kKey},
      {"\x01#", LineKind::kKey}, {"\xc3\xa9=1", LineKind::kKey},
  };
  for (const auto& c : cases) EXPECT_EQ(ClassifyLine(c.pszLine), c.kind) << c.pszLine;
}

TEST(ReadLinePiece, TellsWhetherThePieceEndsItsLine) {
  const std::string longLine(1500, 'x');
  const std::string exactLine(1023, 'y');
  static const struct {
    const char* pszName;
    std::string content;
    const char* pszPieces;  // length and end flag of each piece
  } cases[] = {
      {"plain lines", "ab\n\ncd", "2e 0e 2e "},
      {"crlf", "ab\r\ncd\r", "2e 2e "},
      {"over-long", longLine + "\nz\n", "1023c 477e 1e "},
      {"exactly full", exactLine + "\n", "1023c 0e "},
      {"full with cr before newline", std::string(1022, 'y') + "\r\n", "1022e "},
      {"full with inner cr", std::string(1022, 'y') + "\rq\n", "1023c 1e "},
      {"zero byte counted", std::string("a\0b\n", 4), "3e "},
  };
  const auto dir = kvtest::ScratchDir();
  for (const auto& c : cases) {
    kvtest::WriteFile(dir / "f", c.content);
    const UniqueFile pFile(std::fopen((dir / "f").c_str(), "rb"));
    ASSERT_NE(pFile, nullptr);
    char szLine[kLineSize];
    LinePiece piece;
    std::string pieces;
    while (ReadLinePiece(szLine, sizeof szLine, pFile.get(), &piece) != nullptr) {
      pieces += std::to_string(piece.nLength) + (piece.bLineEnd ? "e " : "c ");
    }
    EXPECT_EQ(pieces, c.pszPieces) << c.pszName;
  }
}

// What both readers see of each piece: the raw text, the squeezed one, its
// kind and, for key lines, the split at the first "=".
TEST(LineScanner, SqueezesClassifiesAndSplits) {
  const std::string content =
      " # note \n"
      "[ Selection Item ]\n"
      "\tMedia = Plain Duplex\r\n"
      "Media\n"
      "a=b=c\n"
      "Key=\n"
      "x\0 = y\n"
      "\n"s;
  const UniqueFile pFile = kvtest::OpenMemoryStream(content);
  ASSERT_NE(pFile, nullptr);
  LineScanner scanner(pFile.get());
  std::string seen;
  ScannedLine line;
  while (scanner.Next(&line)) {
    static const char* const kKinds[] = {"skip", "header", "key"};
    seen.append("[").append(line.raw).append("] ").append(line.text).append(" ");
    seen += kKinds[static_cast<int>(line.kind)];
    if (line.kind == LineKind::kKey) {
      seen.append(" key(").append(line.key).append(")");
      if (line.bEqual) {
        seen.append(" value(").append(line.value).append(")");
        // The value ends where the squeezed line ends: a C string.
        EXPECT_EQ(*(line.value.data() + line.value.size()), '\0');
      }
    }
    seen += "\n";
  }
  EXPECT_FALSE(scanner.Failed());
  EXPECT_EQ(seen,
            "[ # note ] #note skip\n"
            "[[ Selection Item ]] [SelectionItem] header\n"
            "[\tMedia = Plain Duplex] Media=PlainDuplex key key(Media) value(PlainDuplex)\n"
            "[Media] Media key key(Media)\n"
            "[a=b=c] a=b=c key key(a) value(b=c)\n"
            "[Key=] Key= key key(Key) value()\n"
            "[x\0 = y] x key key(x)\n"
            "[]  skip\n"s);
}

// A stream that hands out `content` a few bytes a read, then ends or fails.
struct Dribble {
  std::string content;
  size_t nStep = 1;
  bool bFailAtEnd = false;
  size_t nPos = 0;
};

ssize_t DribbleRead(void* pCookie, char* pBuf, size_t nSize) {
  auto* pDribble = static_cast<Dribble*>(pCookie);
  const size_t nLeft = pDribble->content.size() - pDribble->nPos;
  if (nLeft == 0) {
    if (!pDribble->bFailAtEnd) return 0;
    errno = EIO;
    return -1;
  }
  const size_t n = std::min({nSize, nLeft, pDribble->nStep});
  std::memcpy(pBuf, pDribble->content.data() + pDribble->nPos, n);
  pDribble->nPos += n;
  return static_cast<ssize_t>(n);
}

UniqueFile OpenDribble(Dribble* pDribble) {
  return UniqueFile(fopencookie(pDribble, "r", {DribbleRead, nullptr, nullptr, nullptr}));
}

// Each piece as "<length><e or c>:<bytes>", and how the stream ended.
std::string PiecesOfReadLinePiece(Dribble dribble) {
  const UniqueFile pFile = OpenDribble(&dribble);
  std::string pieces;
  char szLine[kLineSize];
  LinePiece piece;
  while (ReadLinePiece(szLine, sizeof szLine, pFile.get(), &piece) != nullptr) {
    pieces += std::to_string(piece.nLength) + (piece.bLineEnd ? "e:" : "c:");
    pieces.append(szLine, static_cast<size_t>(piece.nLength)).append("\n");
  }
  return pieces + (std::ferror(pFile.get()) ? "failed" : "ended");
}

std::string PiecesOfLineScanner(Dribble dribble) {
  const UniqueFile pFile = OpenDribble(&dribble);
  LineScanner scanner(pFile.get());
  std::string pieces;
  ScannedLine line;
  while (scanner.Next(&line)) {
    pieces += std::to_string(line.raw.size()) + (line.bLineEnd ? "e:" : "c:");
    pieces.append(line.raw).append("\n");
  }
  return pieces + (scanner.Failed() ? "failed" : "ended");
}

// The scanner reads ahead in blocks of its own; the pieces it gives are
// still those ReadLinePiece gives, where a line, its carriage return or
// its newline falls on a block's edge, and up to a read that fails.
TEST(LineScanner, GivesThePiecesOfReadLinePieceWhereverTheBlocksEnd) {
  // Seeded with a constant on purpose: the same text on every run.
  std::mt19937 random(20260101);  // NOLINT(cert-msc32-c,cert-msc51-cpp)
  const std::string kAlphabet("ab \t\r\n\0", 7);
  std::string text;
  while (text.size() < 40000) {
    // Lines of up to twice the piece room, many ending near its edge.
    const size_t nLength = random() % 3 == 0 ? 1021 + random() % 5 : random() % 2100;
    for (size_t i = 0; i < nLength; ++i) {
      text += random() % 8 == 0 ? kAlphabet[random() % kAlphabet.size()] : 'x';
    }
    text += random() % 4 == 0 ? "\r\n" : "\n";
  }
  // A CRLF line end across the edge of the scanner's first block of 4096
  // bytes, then a full piece whose carriage return ends its second.
  std::string edges(1, '\n');
  edges.append(Xs(4094)).append("\r\n").append(Xs(4091)).append("\rq\n");
  // A carriage return that ends the stream.
  std::string crAtEnd = text.substr(0, 5000);
  crAtEnd += '\r';
  for (const std::string& content : {text, edges, crAtEnd}) {
    for (const size_t nStep : {size_t{1}, size_t{7}, size_t{4096}, content.size()}) {
      for (const bool bFail : {false, true}) {
        SCOPED_TRACE(std::to_string(content.size()) + " bytes, " + std::to_string(nStep) +
                     (bFail ? " a read, failing" : " a read"));
        const Dribble dribble{content, nStep, bFail};
        const std::string expected = PiecesOfReadLinePiece(dribble);
        EXPECT_TRUE(expected.ends_with(bFail ? "failed" : "ended"));
        EXPECT_EQ(PiecesOfLineScanner(dribble), expected);
      }
    }
  }
}

TEST(LineScanner, StopsOnceMoreThanItsLimitHasComeFromTheStream) {
  // 3 + 5 + 2 bytes, a CRLF line end and a line without its end among them.
  const std::string content = "ab\ncde\r\nfg";
  static const struct {
    size_t nLimit;
    size_t nLines;  // lines given before the scanner stops
    bool bTooLarge;
  } cases[] = {
      {10, 3, false},  // exactly the file: all of it
      {9, 2, true},    // one byte short: the last line is not given
      {7, 1, true},    // inside the second line's end
      {0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nLimit);
    const UniqueFile pFile = kvtest::OpenMemoryStream(content);
    ASSERT_NE(pFile, nullptr);
    LineScanner scanner(pFile.get(), c.nLimit);
    ScannedLine line;
    size_t nLines = 0;
    while (scanner.Next(&line)) ++nLines;
    EXPECT_EQ(nLines, c.nLines);
    EXPECT_EQ(scanner.TooLarge(), c.bTooLarge);
    EXPECT_EQ(scanner.Failed(), c.bTooLarge);
    EXPECT_FALSE(scanner.Next(&line));  // it stays stopped
  }
}

}  // namespace
