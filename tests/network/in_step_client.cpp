// A client of the simulated device across a real link, for tests/network/run.sh: it asks for
// values and frames and judges each result against what the device can show, so that a reply
// handed back for a later request is seen. A value of NL_Ticks (tenths of a second since the
// device started, on the machine's monotonic clock) older than its request is stale; a frame whose
// moving ball is not where NL_BallX says the device's last frame has it is stale.
//
//   in_step_client calibrate ADDRESS
//   in_step_client values|frames ADDRESS COUNT OFFSET_MS
//   in_step_client partition ADDRESS OFFSET_MS SECONDS "DROP COMMAND" "UNDROP COMMAND"
#include "kevu/kevu.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

typedef std::chrono::steady_clock Clock;

// A value may lag its request by the tick's own step and no more.
const long MS_TICK_SLACK = 200;
// Where the scene's ball is drawn, and how red it is.
const int Y_BALL = 106;

long long MsNow()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

double CpuSeconds()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct TALLY {
    int cCalls = 0;
    int cOk = 0;
    int cStale = 0;
    int cFailed = 0;
    long long msTotal = 0;
};

void Print(const char* szWhat, const TALLY& tally)
{
    std::printf("%s: %d calls, %d OK, %d stale, %d failed, %.0f ms a call\n", szWhat, tally.cCalls, tally.cOk,
                tally.cStale, tally.cFailed, tally.cCalls > 0 ? static_cast<double>(tally.msTotal) / tally.cCalls : 0.0);
}

// NL_Ticks asked once: OK, stale or failed.
enum OUTCOME { OUTCOME_OK, OUTCOME_STALE, OUTCOME_FAILED };

OUTCOME AskTicks(kevu_device* p, long long msOffset, TALLY* pTally)
{
    const long long msSent = MsNow();
    int nTicks = 0;
    const int nResult = kevu_variable(p, "NL_Ticks", &nTicks);
    pTally->msTotal += MsNow() - msSent;
    ++pTally->cCalls;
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

OUTCOME FetchFrame(kevu_device* p, TALLY* pTally)
{
    static unsigned char abPixels[KEVU_FRAME_BYTES];
    const long long msSent = MsNow();
    const int nResult = kevu_frame(p, abPixels, KEVU_LAYOUT_RGB);
    pTally->msTotal += MsNow() - msSent;
    ++pTally->cCalls;
    int xBall = -1;
    // Where the device's last frame has the ball: asked after the frame, on the Rcode channel.
    if (nResult != KEVU_OK || kevu_variable(p, "NL_BallX", &xBall) != KEVU_OK) {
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

int Calibrate(const char* szAddress)
{
    kevu_device* p = Open(szAddress);
    std::vector<long long> vmsOffsets;
    for (int i = 0; i < 9; ++i) {
        const long long msSent = MsNow();
        int nTicks = 0;
        if (kevu_variable(p, "NL_Ticks", &nTicks) != KEVU_OK)
            continue;
        vmsOffsets.push_back((msSent + MsNow()) / 2 - 100LL * static_cast<unsigned short>(nTicks) - 50);
    }
    kevu_close(p);
    if (vmsOffsets.empty())
        return 2;
    std::sort(vmsOffsets.begin(), vmsOffsets.end());
    std::printf("%lld\n", vmsOffsets[vmsOffsets.size() / 2]);
    return 0;
}

int Repeat(const char* szMode, const char* szAddress, int cCalls, long long msOffset)
{
    kevu_device* p = Open(szAddress);
    TALLY tally;
    const bool bFrames = std::strcmp(szMode, "frames") == 0;
    for (int i = 0; i < cCalls; ++i) {
        if (bFrames)
            FetchFrame(p, &tally);
        else
            AskTicks(p, msOffset, &tally);
    }
    kevu_close(p);
    Print(szMode, tally);
    return tally.cStale == 0 && tally.cOk > 0 ? 0 : 1;
}

// Frames and values on a good link, then across a partition made by the drop command and ended
// by the undrop command; how long after its end the handle is in step again.
int Partition(const char* szAddress, long long msOffset, int sPartition, const char* szDrop, const char* szUndrop)
{
    kevu_device* p = Open(szAddress);
    TALLY tally;
    const long long msStart = MsNow();
    while (MsNow() - msStart < 2000) {
        FetchFrame(p, &tally);
        AskTicks(p, msOffset, &tally);
    }
    if (std::system(szDrop) != 0)
        return 2;
    const long long msDropped = MsNow();
    const double sCpuBefore = CpuSeconds();
    while (MsNow() - msDropped < 1000LL * sPartition) {
        FetchFrame(p, &tally);
        AskTicks(p, msOffset, &tally);
    }
    const double dCpuShare = (CpuSeconds() - sCpuBefore) / ((MsNow() - msDropped) / 1000.0);
    if (std::system(szUndrop) != 0)
        return 2;
    const long long msBack = MsNow();
    long long msInStep = -1;
    int cOkAfter = 0;
    while (cOkAfter < 5 && MsNow() - msBack < 60000) {
        const bool bOk = FetchFrame(p, &tally) == OUTCOME_OK && AskTicks(p, msOffset, &tally) == OUTCOME_OK;
        if (bOk && msInStep < 0)
            msInStep = MsNow() - msBack;
        cOkAfter += bOk ? 1 : 0;
    }
    kevu_close(p);
    Print("across the partition", tally);
    std::printf("in step %.1f s after the link returned; %.1f %% of a processor while it was down\n", msInStep / 1000.0,
                100.0 * dCpuShare);
    // Far below a processor: a call that spins would take all of one.
    return tally.cStale == 0 && msInStep >= 0 && dCpuShare < 0.5 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string sMode = argc > 2 ? argv[1] : "";
    if (sMode == "calibrate" && argc == 3)
        return Calibrate(argv[2]);
    if ((sMode == "values" || sMode == "frames") && argc == 5)
        return Repeat(argv[1], argv[2], std::atoi(argv[3]), std::atoll(argv[4]));
    if (sMode == "partition" && argc == 7)
        return Partition(argv[2], std::atoll(argv[3]), std::atoi(argv[4]), argv[5], argv[6]);
    std::fprintf(stderr, "usage: see the top of tests/network/in_step_client.cpp\n");
    return 2;
}
