#include "tests/network/judged_calls.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// A value may lag its request by the tick's own step and no more.
const long MS_TICK_SLACK = 200;
// Where the scene's ball is drawn, and how red it is.
const int Y_BALL = 106;

// The middle of the ball's red run on its row: where the scene drew it.
int BallXOf(const unsigned char* pbRgb)
{
    int xFirst = -1;
    int xLast = -1;
    for (int x = 0; x < KEVU_FRAME_WIDTH; ++x) {
        const unsigned char* pb = pbRgb + 3 * (Y_BALL * KEVU_FRAME_WIDTH + x);
        if (pb[0] > 150 && pb[1] < 90 && pb[2] < 90) {
            if (xFirst < 0)
                xFirst = x;
            xLast = x;
        }
    }
    return xFirst < 0 ? -1 : (xFirst + xLast + 1) / 2;
}

void Count(TALLY* pTally, long long msCall)
{
    ++pTally->cCalls;
    pTally->msTotal += msCall;
    pTally->msLongest = std::max(pTally->msLongest, msCall);
}

} // namespace

long long MsNow()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SleepUntil(long long msAt)
{
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::milliseconds(msAt)));
}

void Print(const char* szWhat, const TALLY& tally)
{
    std::printf("%s: %d calls, %d OK, %d stale, %d failed, %.0f ms a call, the longest %lld ms\n", szWhat, tally.cCalls,
                tally.cOk, tally.cStale, tally.cFailed,
                tally.cCalls > 0 ? static_cast<double>(tally.msTotal) / tally.cCalls : 0.0, tally.msLongest);
}

OUTCOME AskTicks(kevu_device* p, long long msOffset, TALLY* pTally, int* pnResult)
{
    const long long msSent = MsNow();
    int nTicks = 0;
    const int nResult = kevu_variable(p, "NL_Ticks", &nTicks);
    Count(pTally, MsNow() - msSent);
    if (pnResult != nullptr)
        *pnResult = nResult;
    if (nResult != KEVU_OK) {
        ++pTally->cFailed;
        return OUTCOME_FAILED;
    }
    // The tick counter wraps at 16 bits; the runs are far shorter.
    const long long msGenerated = msOffset + 100LL * static_cast<unsigned short>(nTicks);
    if (msGenerated < msSent - MS_TICK_SLACK) {
        ++pTally->cStale;
        std::printf("stale value: NL_Ticks %d, %lld ms older than its request\n", nTicks, msSent - msGenerated);
        return OUTCOME_STALE;
    }
    ++pTally->cOk;
    return OUTCOME_OK;
}

OUTCOME FetchFrame(kevu_device* p, TALLY* pTally, int* pnResult)
{
    // One frame at a time per handle; the handles of a run may each have a thread of their own.
    static thread_local unsigned char abPixels[KEVU_FRAME_BYTES];
    const long long msSent = MsNow();
    int nResult = kevu_frame(p, abPixels, KEVU_LAYOUT_RGB);
    Count(pTally, MsNow() - msSent);
    int xBall = -1;
    // Where the device's last frame has the ball: asked after the frame, on the Rcode channel.
    if (nResult == KEVU_OK)
        nResult = kevu_variable(p, "NL_BallX", &xBall);
    if (pnResult != nullptr)
        *pnResult = nResult;
    if (nResult != KEVU_OK) {
        ++pTally->cFailed;
        return OUTCOME_FAILED;
    }
    const int xSeen = BallXOf(abPixels);
    if (std::abs(xSeen - xBall) > 1) {
        ++pTally->cStale;
        std::printf("stale frame: the ball at %d, the device's last frame has it at %d\n", xSeen, xBall);
        return OUTCOME_STALE;
    }
    ++pTally->cOk;
    return OUTCOME_OK;
}

kevu_device* Open(const char* szAddress)
{
    kevu_device* p = nullptr;
    // The link may be slow: the handshakes get a deadline long enough for it.
    const int nResult = kevu_open_timeout(szAddress, 1, 10000, &p, nullptr);
    if (nResult != KEVU_OK) {
        std::fprintf(stderr, "in_step_client: cannot open %s: %s\n", szAddress, kevu_error_text(nResult));
        std::exit(2);
    }
    // Every call then has the library's default windows.
    kevu_set_timeout(p, 0);
    return p;
}
