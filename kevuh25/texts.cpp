// The texts of the protocol: dotted addresses, the value query and the numbers of its answers.
#include "kevuh25.h"
#include "kevuh25/link.h"

#include <climits>
#include <cstring>

static bool IsBlank(char ch)
{
    return ch == ' ' || (ch >= '\t' && ch <= '\r');
}

// Scans one number as "%d" and atoi do (leading blanks, an optional sign, the digits up to the
// first other character), its magnitude saturating at llMost instead of overflowing; false, with
// nothing moved, when there is no digit.
static bool ScanNumber(const char** ppch, long long llMost, long long* pll)
{
    const char* pch = *ppch;
    while (IsBlank(*pch))
        ++pch;
    const bool bNegative = *pch == '-';
    if (*pch == '-' || *pch == '+')
        ++pch;
    if (*pch < '0' || *pch > '9')
        return false;
    long long ll = 0;
    for (; *pch >= '0' && *pch <= '9'; ++pch) {
        ll = ll * 10 + (*pch - '0');
        if (ll > llMost)
            ll = llMost;
    }
    *pll = bNegative ? -ll : ll;
    *ppch = pch;
    return true;
}

bool ParseDottedAddress(BYTE* pbAddress, const char* szText)
{
    BYTE abAddress[4];
    const char* pch = szText;
    for (int i = 0; i < 4; ++i) {
        long long ll;
        if (i > 0 && *pch++ != '.')
            return false;
        // A number outside 0 to 255 is refused: cut to 8 bits it would name another host.
        if (!ScanNumber(&pch, 256, &ll) || ll < 0 || ll > 255)
            return false;
        abAddress[i] = static_cast<BYTE>(ll);
    }
    memcpy(pbAddress, abAddress, 4);
    return true;
}

bool FormatValueQuery(char* szOut, int cchOut, const char* szName)
{
    static const char szFormat[] = "PRINT:%%d:%s";
    const size_t cchPrefix = sizeof "PRINT:%d:" - 1;
    if (strlen(szName) + cchPrefix >= static_cast<size_t>(cchOut))
        return false;
    wsprintfA(szOut, szFormat, szName);
    return true;
}

// The value text as the C runtime's atoi reads it, saturating as the Windows runtime does (no
// digits give 0), cut to the interpreter's 16-bit word.
rcword ValueOfText(const char* szValue)
{
    long long ll = 0;
    ScanNumber(&szValue, static_cast<long long>(INT_MAX) + 1, &ll);
    if (ll > INT_MAX)
        ll = INT_MAX;
    return static_cast<rcword>(static_cast<unsigned short>(static_cast<unsigned int>(ll) & 0xFFFF));
}

bool WordOfText(const char* szText, rcword* pwValue)
{
    long long ll;
    const char* pch = szText;
    if (!ScanNumber(&pch, 0, &ll))
        return false;
    *pwValue = ValueOfText(szText);
    return true;
}
