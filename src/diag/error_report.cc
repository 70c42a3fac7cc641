#include "diag/error_report.h"

#include <cstdio>

#include "diag/text_escape.h"

namespace {

struct Message {
  const char* pszPlain;     // null: this code is always given a text
  const char* pszWithText;  // null: the text is never shown
};

// Indexed by code; entry 0 is unused. The with-text forms keep their exact
// spacing: codes 7 and 8 have no blank before the colon.
const Message kMessages[] = {
    {nullptr, nullptr},
    {"Error: cannot open file !!\n", "Error: %s :cannot open file !!\n"},
    {"Error: invalid option !!\n", "Error: %s :invalid option !!\n"},
    {"Error: exception handling !!\n", nullptr},
    {"Error: section not found !!\n", nullptr},
    {"Error: invalid printer name at rc-file !!\n", nullptr},
    {nullptr, "Error: %s :invalid format found in paperinf !!\n"},
    {nullptr, "Error: %s: paper info not found in paperinf !!\n"},
    {nullptr, "Error: %s: this model is not supported !!\n"},
    {"Error: memory allocation failed !!\n", nullptr},
    {"Error: error occurred at print phase !!\n", nullptr},
    {"Error: prohibited item is selected !!\n", "Error: %s :prohibited item is selected !!\n"},
    {"Error: out of setting range !!\n", "Error: %s :out of setting range !!\n"},
};

constexpr int kLastCode = ERR_OUT_OF_RANGE;

}  // namespace

int ReportError(int nCode, const char* pszText) {
  if (nCode < 1 || nCode > kLastCode) return nCode;
  const Message& msg = kMessages[nCode];
  if (msg.pszWithText != nullptr && (pszText != nullptr || msg.pszPlain == nullptr)) {
    // The codes that always take a text still print when a caller forgets it.
    // The text is the user's (a path, an option and its value): escaped as
    // --show escapes file text, so the message stays one line and nothing
    // in it acts on the terminal.
    std::fprintf(stderr, msg.pszWithText, ShownText(pszText != nullptr ? pszText : "").c_str());
  } else {
    std::fputs(msg.pszPlain, stderr);
  }
  return nCode;
}
