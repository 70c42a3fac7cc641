/*
 * Reads a trace made with the replayable options into a list of calls. ParseStraceOutput takes it
 * line by line: it drops the process number, skips signal and exit lines, reads the name up to its
 * parenthesis, and hands off to SplitArgs for the arguments and ReadResult for what follows them.
 * The later functions read single arguments of a parsed call as strings, descriptors, numbers or
 * flag sets. DecodeEscapes turns escaped text into bytes, and Readable escapes them again for
 * messages, so a failing line is still shown on one line.
 */
#include "testing/strace_trace.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace kvtest {

namespace {

constexpr int kAtFdCwd = -100;

// Name characters are lowercase letters, digits and '_'; the name must end at '('.
bool IsNameChar(char c) {
  return std::islower(static_cast<unsigned char>(c)) != 0 ||
         std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// One hexadecimal digit of either case, or -1 for any other character.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes the escapes of a printed string's inside (without its quotes);
// -xx prints every byte as \xNN, the rest are strace's other escapes.
std::optional<std::string> DecodeEscapes(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i >= text.size()) return std::nullopt;
    const char c = text[i];
    // Both digits must exist and be hexadecimal: "\x41" gives 'A' (4 * 16 + 1 = 65), while "\x4"
    // or "\xg1" fall through to the rejection below.
    if (c == 'x' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else if (c == 'n') {
      out += '\n';
    } else if (c == 't') {
      out += '\t';
    } else if (c == '"' || c == '\\') {
      out += c;
    } else {
      // Any other escape rejects the whole text; DecodedLine then keeps it as printed and
      // StringArg gives nullopt.
      return std::nullopt;
    }
  }
  return out;
}

// `bytes` shown on one line: printable ASCII as it is, the rest escaped.
std::string Readable(std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    // A backslash is escaped too, so every backslash in the output starts a \xNN.
    if (u >= 0x20 && u < 0x7f && c != '\\') {
      out += c;
    } else {
      out.append("\\x").append(1, kHex[u >> 4]).append(1, kHex[u & 15]);
    }
  }
  return out;
}

// The line with each hexadecimal string and path shown readably.
std::string DecodedLine(std::string_view line) {
  std::string out;
  size_t i = 0;
  while (i < line.size()) {
    const char open = line[i];
    const char close = open == '"' ? '"' : (open == '<' ? '>' : '\0');
    const size_t nEnd = close != '\0' ? line.find(close, i + 1) : std::string_view::npos;
    std::optional<std::string> decoded;
    if (nEnd != std::string_view::npos) decoded = DecodeEscapes(line.substr(i + 1, nEnd - i - 1));
    // With no closing character, or an inside that does not decode, only the opening character is
    // copied and the scan goes on after it.
    if (!decoded) {
      out += line[i++];
      continue;
    }
    out.append(1, open).append(Readable(*decoded)).append(1, close);
    i = nEnd + 1;
  }
  return out;
}

// The position after the string that opens at `nOpen` (its closing quote
// included), strace's backslash escapes skipped.
size_t AfterString(std::string_view line, size_t nOpen) {
  size_t i = nOpen + 1;
  while (i < line.size() && line[i] != '"') i += line[i] == '\\' ? 2 : 1;
  return std::min(i + 1, line.size());
}

// The arguments between the parentheses that open at `nOpen`, split at
// the commas outside strings, brackets and path annotations; the position
// after the closing parenthesis goes to *pEnd.
std::optional<std::vector<std::string>> SplitArgs(std::string_view line, size_t nOpen,
                                                  size_t* pEnd) {
  std::vector<std::string> args;
  size_t nStart = nOpen + 1;
  int nDepth = 0;
  // nDepth counts open brackets of any kind; only a comma at depth 0 splits, and only a ')' at
  // depth 0 ends the list.
  for (size_t i = nOpen + 1; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"') {
      // Strings are skipped whole, so brackets and commas inside them never count.
      i = AfterString(line, i) - 1;
    } else if (c == '(' || c == '[' || c == '{' || c == '<') {
      ++nDepth;
    } else if ((c == ')' || c == ']' || c == '}' || c == '>') && nDepth > 0) {
      --nDepth;
    } else if (c == ')' || (c == ',' && nDepth == 0)) {
      std::string_view arg = line.substr(nStart, i - nStart);
      while (!arg.empty() && arg.front() == ' ') arg.remove_prefix(1);
      // An empty piece is kept only before a comma, so "f()" yields no arguments while "f(a, b)"
      // yields "a" and "b".
      if (!arg.empty() || c == ',') args.emplace_back(arg);
      nStart = i + 1;
      if (c == ')') {
        *pEnd = i + 1;
        return args;
      }
    }
  }
  return std::nullopt;
}

// Reads " = RESULT[<path>] [ERRNO (text)] [(INJECTED)]" into `call`.
bool ReadResult(std::string_view rest, TracedSyscall* pCall) {
  const size_t nEq = rest.find('=');
  // Only spaces may come before '='; anything else means the line has no result.
  if (nEq == std::string_view::npos ||
      rest.substr(0, nEq).find_first_not_of(' ') != std::string_view::npos) {
    return false;
  }
  std::string_view value = rest.substr(nEq + 1);
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  size_t nLength = 0;
  while (nLength < value.size() && value[nLength] != ' ' && value[nLength] != '<') ++nLength;
  const std::string_view number = value.substr(0, nLength);
  // strace prints '?' when a call has no return value to show; it is taken as 0.
  if (number == "?") {
    pCall->nResult = 0;
  } else if (const std::optional<long long> nValue = NumberArg(number)) {
    pCall->nResult = *nValue;
  } else {
    return false;
  }
  value.remove_prefix(nLength);
  if (!value.empty() && value.front() == '<') {
    const size_t nClose = value.find('>');
    if (nClose == std::string_view::npos) return false;
    const std::optional<std::string> path = DecodeEscapes(value.substr(1, nClose - 1));
    if (!path) return false;
    pCall->resultPath = *path;
    value.remove_prefix(nClose + 1);
  }
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  // The error name is read only for a negative result: " = -1 ENOENT (No such file or directory)"
  // gives "ENOENT", cut at the first space.
  if (pCall->nResult < 0 && !value.empty() && value.front() == 'E') {
    pCall->errorName = std::string(value.substr(0, value.find(' ')));
  }
  pCall->bInjected = value.ends_with("(INJECTED)");
  return true;
}

}  // namespace

std::optional<std::vector<TracedSyscall>> ParseStraceOutput(std::string_view trace,
                                                            std::string* pError) {
  std::vector<TracedSyscall> calls;
  size_t nLine = 0;
  size_t nStart = 0;
  while (nStart < trace.size()) {
    size_t nEnd = trace.find('\n', nStart);
    if (nEnd == std::string_view::npos) nEnd = trace.size();
    std::string_view line = trace.substr(nStart, nEnd - nStart);
    nStart = nEnd + 1;
    ++nLine;
    // "-f" puts the process's number first.
    size_t nSkip = 0;
    while (nSkip < line.size() && std::isdigit(static_cast<unsigned char>(line[nSkip])) != 0)
      ++nSkip;
    while (nSkip < line.size() && line[nSkip] == ' ') ++nSkip;
    line.remove_prefix(nSkip);
    // Empty lines and those starting "---" or "+++" are skipped, but they still count for nLine.
    if (line.empty() || line.starts_with("---") || line.starts_with("+++")) continue;
    const auto fail = [&](const char* pszWhy) {
      *pError = "trace line " + std::to_string(nLine) + ": " + pszWhy + ": " + DecodedLine(line);
      return std::nullopt;
    };
    // A call interrupted by another thread is printed over two lines, which are not joined here,
    // so the whole trace is refused.
    if (line.find("<unfinished ...>") != std::string_view::npos ||
        line.find(" resumed>") != std::string_view::npos) {
      return fail("a call split by another's (threads are not replayed)");
    }
    size_t nName = 0;
    while (nName < line.size() && IsNameChar(line[nName])) ++nName;
    if (nName == 0 || nName >= line.size() || line[nName] != '(') return fail("not a call");
    TracedSyscall call;
    call.nLine = nLine;
    call.name = std::string(line.substr(0, nName));
    size_t nAfter = 0;
    std::optional<std::vector<std::string>> args = SplitArgs(line, nName, &nAfter);
    if (!args) return fail("unbalanced arguments");
    call.args = std::move(*args);
    if (!ReadResult(line.substr(nAfter), &call)) return fail("no result");
    call.text = DecodedLine(line);
    calls.push_back(std::move(call));
  }
  return calls;
}

std::optional<std::string> StringArg(std::string_view arg) {
  // A cut-short string ends in "..." rather than a quote, so it gives nullopt.
  if (arg.size() < 2 || arg.front() != '"' || arg.back() != '"') return std::nullopt;
  return DecodeEscapes(arg.substr(1, arg.size() - 2));
}

std::optional<FdArg> FdArgOf(std::string_view arg) {
  FdArg fd;
  const size_t nOpen = arg.find('<');
  const std::string_view head = arg.substr(0, nOpen);
  // The part before '<' is the descriptor, "AT_FDCWD" or a number: "3</a/b>" gives 3 and the
  // decoded path.
  if (head == "AT_FDCWD") {
    fd.nFd = kAtFdCwd;
  } else if (const std::optional<long long> nNumber = NumberArg(head)) {
    fd.nFd = static_cast<int>(*nNumber);
  } else {
    return std::nullopt;
  }
  if (nOpen != std::string_view::npos) {
    if (!arg.ends_with('>')) return std::nullopt;
    std::optional<std::string> path = DecodeEscapes(arg.substr(nOpen + 1, arg.size() - nOpen - 2));
    if (!path) return std::nullopt;
    fd.path = std::move(*path);
  }
  return fd;
}

std::optional<long long> NumberArg(std::string_view arg) {
  bool bNegative = false;
  if (!arg.empty() && arg.front() == '-') {
    bNegative = true;
    arg.remove_prefix(1);
  }
  int nBase = 10;
  // Only a lowercase "0x" marks hexadecimal, and a leading 0 with more after it marks octal:
  // "0644" gives 420, "-0x10" gives -16, and "0" alone stays decimal.
  if (arg.starts_with("0x")) {
    nBase = 16;
    arg.remove_prefix(2);
  } else if (arg.size() > 1 && arg.front() == '0') {
    nBase = 8;
    arg.remove_prefix(1);
  }
  long long nValue = 0;
  const char* pEnd = arg.data() + arg.size();
  const std::from_chars_result result = std::from_chars(arg.data(), pEnd, nValue, nBase);
  // An empty number ("-" or "0x"), trailing characters or an overflow of long long give nullopt.
  if (arg.empty() || result.ec != std::errc() || result.ptr != pEnd) return std::nullopt;
  return bNegative ? -nValue : nValue;
}

bool HasFlag(std::string_view arg, std::string_view flag) {
  size_t nStart = 0;
  // Each '|'-separated piece must equal `flag` whole: "O_CREATX" does not hold "O_CREAT".
  while (nStart <= arg.size()) {
    size_t nEnd = arg.find('|', nStart);
    if (nEnd == std::string_view::npos) nEnd = arg.size();
    if (arg.substr(nStart, nEnd - nStart) == flag) return true;
    nStart = nEnd + 1;
  }
  return false;
}

}  // namespace kvtest
