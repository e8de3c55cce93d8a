/*
 * Converts with the C library and accepts a number only when nothing is left over after it and it
 * lies in range; on failure the caller's variable keeps its value.
 */
#include "tools/numbers.h"

#include <cstdlib>

bool ParseWholeNumber(const char* sz, long nMin, long nMax, long* pn)
{
    char* pchEnd;
    const long n = std::strtol(sz, &pchEnd, 10);
    if (*sz == '\0' || *pchEnd != '\0' || n < nMin || n > nMax)
        return false;
    *pn = n;
    return true;
}

bool ParseSeconds(const char* sz, double dMax, double* pd)
{
    char* pchEnd;
    const double d = std::strtod(sz, &pchEnd);
    // Written as !(d > 0) so that NaN, which strtod accepts, is refused too.
    if (*sz == '\0' || *pchEnd != '\0' || !(d > 0) || d > dMax)
        return false;
    *pd = d;
    return true;
}
