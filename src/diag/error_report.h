// Numbered user-visible errors and the one reporter that prints them.
#pragma once

enum ErrorCode {
  ERR_CANNOT_OPEN_FILE = 1,
  ERR_INVALID_OPTION = 2,
  ERR_EXCEPTION = 3,
  ERR_SECTION_NOT_FOUND = 4,
  ERR_INVALID_PRINTER_NAME = 5,
  ERR_PAPERINF_FORMAT = 6,
  ERR_PAPERINF_NOT_FOUND = 7,
  ERR_MODEL_NOT_SUPPORTED = 8,
  ERR_MEMORY = 9,
  ERR_PRINT_PHASE = 10,
  ERR_PROHIBITED_ITEM = 11,
  ERR_OUT_OF_RANGE = 12,
};

// Prints the message of `nCode` to stderr, with `pszText` (may be null) in
// place of "%s" where the message has one, escaped by ShownText: printable
// UTF-8 without a backslash stands as it is. Codes outside 1..12 print
// nothing. Returns `nCode` unchanged so callers can `return ReportError(...)`.
int ReportError(int nCode, const char* pszText);
