// Assertions for programming errors. Unlike assert(), they stay in release
// builds: a dropped check would turn a caller's mistake into an
// out-of-bounds access.
#pragma once

[[noreturn]] void CheckFailed(const char* pszCondition, const char* pszFile, int nLine);

#define KV_CHECK(cond) \
  ((cond) ? static_cast<void>(0) : CheckFailed(#cond, __FILE__, __LINE__))
