// A promise of the library that a fuzz run has seen broken: reported with what was promised, then
// the run dies, so that the fuzzer keeps the input that broke it.
#pragma once

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void FuzzCheckFailed(const char* szExpression, const char* szPromise, const char* szFile, int iLine)
{
    std::fprintf(stderr, "%s:%d: broken promise: %s (%s)\n", szFile, iLine, szPromise, szExpression);
    std::abort();
}

#define FUZZ_CHECK(expr, szPromise) ((expr) ? (void)0 : FuzzCheckFailed(#expr, szPromise, __FILE__, __LINE__))
