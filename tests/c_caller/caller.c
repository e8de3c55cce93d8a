/*
 * Checks library results by exact value and turns address text into four bytes.
 */
#include "tests/c_caller/caller.h"

#include <stdio.h>

const KEVU_BOOL KEVU_TRUE = -1;
const KEVU_BOOL KEVU_FALSE = 0;

int theFailures = 0;

int Expect(KEVU_BOOL fExpected, KEVU_BOOL fGot, const char* szCall)
{
    /* A 1 where -1 is expected counts as a failure. */
    if (fGot == fExpected)
        return 1;
    fprintf(stderr, "%s returned %d, expected %d\n", szCall, fGot, fExpected);
    ++theFailures;
    return 0;
}

int ParseAddress(unsigned char* pbAddress, const char* szText)
{
    unsigned int anPart[4];
    char chExtra;
    int i;
    if (sscanf(szText, "%u.%u.%u.%u%c", &anPart[0], &anPart[1], &anPart[2], &anPart[3], &chExtra) != 4)
        return 0;
    for (i = 0; i < 4; ++i) {
        if (anPart[i] > 255)
            return 0;
        pbAddress[i] = (unsigned char)anPart[i];
    }
    return 1;
}
