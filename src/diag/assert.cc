/*
 * Prints the failed condition, file and line on stderr, then aborts.
 */
#include "diag/assert.h"

#include <cstdio>
#include <cstdlib>

void AssertionFailed(const char* pszCondition, const char* pszFile, int nLine) {
  std::fprintf(stderr, "%s:%d: Assertion `%s' failed.\n", pszFile, nLine, pszCondition);
  std::abort();
}
