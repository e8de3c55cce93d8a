#include "tools/common/numbers.h"

#include "kevu/kevu.h"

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
    if (*sz == '\0' || *pchEnd != '\0' || !(d > 0) || d > dMax)
        return false;
    *pd = d;
    return true;
}

bool ParseTimeoutOption(const std::string& sSeconds, int* pmsTimeout)
{
    double dSeconds = 0;
    if (!ParseSeconds(sSeconds.c_str(), KEVU_TIMEOUT_MAX / 1000, &dSeconds))
        return false;
    // A timeout given is never 0, which would mean the library's windows.
    const int msTimeout = static_cast<int>(dSeconds * 1000 + 0.5);
    *pmsTimeout = msTimeout > 0 ? msTimeout : 1;
    return true;
}

std::string BadSecondsOption(const char* szOption, const std::string& sSeconds)
{
    return std::string("bad option ") + szOption + " " + sSeconds + " (seconds above 0, up to " + std::to_string(KEVU_TIMEOUT_MAX / 1000) +
           ")";
}

std::string CountOf(long n, const std::string& sOne, const std::string& sMany)
{
    return std::to_string(n) + " " + (n == 1 ? sOne : sMany);
}
