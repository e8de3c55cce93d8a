/*
 * Hands the command line's address to ParseFourNumbers, which does the parsing.
 */
#include "tools/address.h"

#include "kevu/kevu_address.h"

bool ParseAddressArgument(const char* szText, BYTE* pbAddress)
{
    return ParseFourNumbers(szText, pbAddress);
}
