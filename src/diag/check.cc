/*
 * Prints a failed KV_CHECK's condition, file and line, then aborts.
 */
#include "diag/check.h"

#include <cstdio>
#include <cstdlib>

void CheckFailed(const char* pszCondition, const char* pszFile, int nLine) {
  std::fprintf(stderr, "%s:%d: Assertion `%s' failed.\n", pszFile, nLine, pszCondition);
  std::abort();
}
