// Each exchange with the device beside its floor, measured in turns in one run against the canned
// peer: the camera frame (CTelemetrySocket::GetLargeImage), the colour-detection map
// (KEVU_GetColorData) and the value query (KEVU_GetValue), each beside the bare client doing the
// same request and reply.
#pragma once

#include "platform/platform.h"

// The exchanges by name, for CountExchanges: the library's, and the bare client's with "-bare".
const char* const EXCHANGE_NAMES = "frame, kevu-frame, map, value, frame-bare, kevu-frame-bare, map-bare, value-bare";

// Prints the rows; false, with the reason printed, when the peer cannot be started or an
// exchange fails. pbFrame and pbMap are what the peer sends.
bool CompareExchanges(const BYTE* pbFrame, const BYTE* pbMap, double dValueQueryTarget);
// Only the named exchange, cExchanges times, and nothing else timed or printed: for counting the
// system calls an exchange makes (strace -c, or WINEDEBUG=+winsock under Wine).
bool RepeatExchange(const BYTE* pbFrame, const BYTE* pbMap, const char* szName, int cExchanges);
