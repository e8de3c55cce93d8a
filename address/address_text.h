// How an address text is read: four dotted-decimal numbers, or else a host name. kevu.h reads a
// device's address by this rule, and the tools their address arguments.
#pragma once

// True when the text is to be read as a numeric address: its last dot-separated label (a single
// trailing dot aside) begins with a digit, as no host name's last label does. Such a text is an
// address only when it is exactly four numbers; it is never handed to a resolver, which might
// read "127.1" or "0x7f.0.0.1" as some address.
bool IsNumericAddressText(const char* szText);
// True when the text can be a host name: dot-separated labels of 1 to 63 letters, digits, "-"
// and "_", none beginning with "-", 253 characters at most, a single trailing dot allowed.
// Anything else is refused before a resolver sees it.
bool IsHostNameText(const char* szText);
// Exactly four numbers from 0 to 255, each of one to three decimal digits, separated by single
// dots (127.0.0.1), into 4 bytes in written order; false, with the bytes untouched, otherwise.
bool ParseFourNumbers(const char* szText, unsigned char* pbAddress);
