// An address as a command line gives it, for a device or for a server of our own to listen at:
// four dotted-decimal numbers, or a host name that the system's resolver knows, read by the rule
// of kevu.h (kevu_resolve).
#pragma once

#include "platform/platform.h"

// 0 when the address is taken into pbAddress (4 bytes); otherwise the tool's exit status, having
// said why: a text that is no address is a bad command line, a name the resolver does not know a
// failed step ("resolve") that names the name.
int TakeAddressArgument(const char* szTool, const char* szText, BYTE* pbAddress);
