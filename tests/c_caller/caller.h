/* What the C callers of the library share: reading a device address from the command line, and
 * checking each result against the one expected. */
#ifndef TESTS_C_CALLER_CALLER_H
#define TESTS_C_CALLER_CALLER_H

#include "VBKEVU/VBKEVU.h"

extern const KEVU_BOOL KEVU_TRUE;
extern const KEVU_BOOL KEVU_FALSE;

/* The number of results that were not as expected so far. */
extern int theFailures;

/* Counts and reports a result other than the one expected; returns whether it was expected. */
int Expect(KEVU_BOOL fExpected, KEVU_BOOL fGot, const char* szCall);

/* The device address as the library takes it: the four numbers in written order. 0 when szText
 * is no dotted-decimal IPv4 address. */
int ParseAddress(unsigned char* pbAddress, const char* szText);

#endif
