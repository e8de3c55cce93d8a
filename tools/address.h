// The device address as a command line gives it.
#pragma once

#include "platform/platform.h"

// Four numbers from 0 to 255, written with digits only and separated by single dots (127.0.0.1),
// into 4 bytes in written order; false, with the bytes untouched, for anything else.
bool ParseAddressArgument(const char* szText, BYTE* pbAddress);
