// Assertions for programming errors. Unlike assert(), they stay in release
// builds: a dropped assertion would turn a caller's mistake into an
// out-of-bounds access.
#pragma once

[[noreturn]] void AssertionFailed(const char* pszCondition, const char* pszFile, int nLine);

#define KV_ASSERT(cond) ((cond) ? static_cast<void>(0) : AssertionFailed(#cond, __FILE__, __LINE__))
