// What the files of the device link share beyond kevuh25.h.
#pragma once

#include "kevuh25.h"

// Stale input is read in blocks of this size.
const int CB_PURGE_BLOCK = 4096;
// Long enough for a link that comes back after an outage of several windows; a device that has
// dropped a request is then believed to have done so.
const DWORD MS_WRITE_OFF_MIN = 30000;
// Well past the longest reply of the links served, within a window or two of a device nearby.
const DWORD MS_OVERDUE_MIN = 5000;

// A wait that a call control may cancel lasts at most this long at a time, so that a cancel
// takes effect well within 50 ms.
const int MS_CANCEL_SLICE = 20;

const DWORD TELEMETRY_RETRY_PAUSE_MS = 10;
const int TELEMETRY_TRIES = 11;

const DWORD RCODE_CONNECT_PAUSE_MS = 500;
// A prompt Rcode connect waits for the version query's echo this many round trips of the link,
// as its TCP connect measured one, and never less than the pause.
const DWORD RCODE_ECHO_ROUND_TRIPS = 4;
// The command text of GetVariable and of a telemetry array's commands, and the strings GetVariable
// reads.
const int CCH_QUERY = 64;
const int CCH_REPLY = 128;
// An echo is the query and a line end of at most this many characters.
const int CCH_ECHO_LINE_END = 2;
// The quiet gap that ends a command's answer is twice the longest recent answer time, and never
// less than 50 ms: on loopback the answer times are well under a millisecond, but Windows' tick
// clock and its waits move in steps of 15.6 ms, and a device that sends each string in a send of
// its own, without TCP_NODELAY, has the next one held back until the client's delayed
// acknowledgement, 40 ms on Linux.
const DWORD MS_QUIET_GAP_MIN = 50;
const DWORD QUIET_GAP_ANSWER_TIMES = 2;

// Starts Windows Sockets once per load, by the first connect that gets that far; false when it
// does not start.
bool StartWinsock();
// The cause of failure that a Windows Sockets error stands for.
CHANNEL_FAILURE FailureOfError(int nError);
// Sleeps msPause milliseconds, in slices while a call control may cancel it: true when all of it
// passed, false once the call is cancelled.
bool PauseUnlessCancelled(const CCallControl* pControl, DWORD msPause);
// A 32-bit little-endian number.
inline int LittleEndianInt(const BYTE* pb)
{
    return static_cast<int>(static_cast<DWORD>(pb[0]) | (static_cast<DWORD>(pb[1]) << 8) |
                            (static_cast<DWORD>(pb[2]) << 16) | (static_cast<DWORD>(pb[3]) << 24));
}
// A value text as atoi reads it, saturating as the Windows runtime does, cut to the 16-bit word.
rcword ValueOfText(const char* szValue);
