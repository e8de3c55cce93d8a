/*
 * Sorts an address text by its characters alone, with no lookup. IsNumericAddressText looks at the
 * last label to tell which of the other two applies: ParseFourNumbers for a numeric text,
 * IsHostNameText for the rest. Nothing is kept between calls, and the text must be non-null and
 * NUL-terminated.
 */
#include "address/address_text.h"

#include <cstring>

static bool IsDigit(char ch)
{
    return ch >= '0' && ch <= '9';
}

bool IsNumericAddressText(const char* szText)
{
    size_t cch = std::strlen(szText);
    if (cch > 0 && szText[cch - 1] == '.')
        --cch;
    // "127.1." loses its final dot, then ichLabel stops at 4, on the last '1'. An empty text or
    // "." leaves ichLabel equal to cch, which gives false.
    size_t ichLabel = cch;
    while (ichLabel > 0 && szText[ichLabel - 1] != '.')
        --ichLabel;
    return ichLabel < cch && IsDigit(szText[ichLabel]);
}

bool IsHostNameText(const char* szText)
{
    const size_t CCH_NAME_MAX = 253;
    const size_t CCH_LABEL_MAX = 63;
    const size_t cch = std::strlen(szText);
    if (cch == 0 || cch > CCH_NAME_MAX + 1 || (cch > CCH_NAME_MAX && szText[cch - 1] != '.'))
        return false;
    size_t cchLabel = 0;
    for (size_t i = 0; i < cch; ++i) {
        const char ch = szText[i];
        if (ch == '.') {
            // Refuses a leading dot and two dots in a row.
            if (cchLabel == 0)
                return false;
            cchLabel = 0;
            continue;
        }
        const bool bLetter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
        // The count rises only for an accepted character, so the 64th of a label fails.
        if (!(bLetter || IsDigit(ch) || ch == '_' || (ch == '-' && cchLabel > 0)) || ++cchLabel > CCH_LABEL_MAX)
            return false;
    }
    return true;
}

bool ParseFourNumbers(const char* szText, unsigned char* pbAddress)
{
    unsigned char abAddress[4];
    const char* pch = szText;
    for (int i = 0; i < 4; ++i) {
        if (i > 0 && *pch++ != '.')
            return false;
        int n = 0;
        int cDigits = 0;
        // Three digits at most keep n within 999; a fourth fails the dot or end test that follows.
        for (; IsDigit(*pch) && cDigits < 3; ++pch, ++cDigits)
            n = n * 10 + (*pch - '0');
        if (cDigits == 0 || n > 255)
            return false;
        abAddress[i] = static_cast<unsigned char>(n);
    }
    if (*pch != '\0')
        return false;
    std::memcpy(pbAddress, abAddress, 4);
    return true;
}
