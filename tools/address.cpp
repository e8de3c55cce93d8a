#include "tools/address.h"

#include <cstring>

bool ParseAddressArgument(const char* szText, BYTE* pbAddress)
{
    BYTE abAddress[4];
    const char* pch = szText;
    for (int i = 0; i < 4; ++i) {
        if (i > 0 && *pch++ != '.')
            return false;
        int n = 0;
        int cDigits = 0;
        for (; *pch >= '0' && *pch <= '9' && cDigits < 3; ++pch, ++cDigits)
            n = n * 10 + (*pch - '0');
        if (cDigits == 0 || n > 255)
            return false;
        abAddress[i] = static_cast<BYTE>(n);
    }
    if (*pch != '\0')
        return false;
    memcpy(pbAddress, abAddress, 4);
    return true;
}
