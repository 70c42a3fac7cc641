/*
 * Turns a finished line scanner's state into a reader's end and code.
 */
#include "kvfiletool/read_report.h"

#include "diag/error_report.h"

ReadResult EndOfScan(const LineScanner& scanner) {
  if (scanner.TooLarge()) return {ReadEnd::kTooLarge, ERR_CANNOT_OPEN_FILE};
  if (scanner.Failed()) return {ReadEnd::kReadError, ERR_CANNOT_OPEN_FILE};
  return {};
}
