// Calls of a handle whose results are judged against what the simulated device can show, so that
// a reply handed back for a later request is seen: a value of NL_Ticks (tenths of a second since
// the device started, on the machine's monotonic clock) older than its request is stale; a frame
// whose moving ball is not where NL_BallX says the device's last frame has it is stale.
#pragma once

#include "kevu/kevu.h"

// Milliseconds on the steady clock, which every process of the machine shares.
long long MsNow();
// Sleeps until MsNow() reaches msAt.
void SleepUntil(long long msAt);

struct TALLY {
    int cCalls = 0;
    int cOk = 0;
    int cStale = 0;
    int cFailed = 0;
    long long msTotal = 0;
    long long msLongest = 0;
};

// "WHAT: N calls, N OK, N stale, N failed, N ms a call, the longest N ms".
void Print(const char* szWhat, const TALLY& tally);

enum OUTCOME { OUTCOME_OK, OUTCOME_STALE, OUTCOME_FAILED };

// NL_Ticks asked once, judged with the device's clock at msOffset; *pnResult, when given, receives
// the library's result.
OUTCOME AskTicks(kevu_device* p, long long msOffset, TALLY* pTally, int* pnResult = nullptr);
// A camera frame, then NL_BallX on the Rcode channel; *pnResult receives the first failure's result.
OUTCOME FetchFrame(kevu_device* p, TALLY* pTally, int* pnResult = nullptr);

// A handle on the device at szAddress, with its Rcode channel and the library's default windows;
// the program ends when it cannot be opened.
kevu_device* Open(const char* szAddress);
