// kevu_cancel across a partition: calls of a handle that reconnects wait on a reply owed on the
// cut link, and once it is written off on connects and on the pauses between tries; each is
// cancelled from another thread a while after it began, and the time from the cancel to the
// call's return is measured.
#include "tests/network/in_step_modes.h"

#include "tests/network/judged_calls.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

typedef std::chrono::steady_clock Clock;

// A call is cancelled this long after it began: 200 to 999 ms, spread over the windows' waits.
long long MsBeforeCancel(int i)
{
    return 200 + (i * 337) % 800;
}

// The write-off (kevu.h, "In step"): calls before it wait on the owed reply, after it on connects.
const long long MS_WRITE_OFF = 30000;

struct LATENCIES {
    const char* szWhile;
    std::vector<double> vms;
};

void PrintLatencies(const LATENCIES& latencies)
{
    std::vector<double> vms = latencies.vms;
    if (vms.empty()) {
        std::printf("%s: no cancel\n", latencies.szWhile);
        return;
    }
    std::sort(vms.begin(), vms.end());
    std::printf("%s: %zu cancels, median %.1f ms, max %.1f ms\n", latencies.szWhile, vms.size(), vms[vms.size() / 2],
                vms.back());
}

} // namespace

int CancelLatency(const char* szAddress, int cCancels, const char* szDrop, const char* szUndrop)
{
    kevu_device* p = Open(szAddress);
    kevu_set_reconnect(p, 1);
    static unsigned char abPixels[KEVU_FRAME_BYTES];
    if (kevu_frame(p, abPixels, KEVU_LAYOUT_RGB) != KEVU_OK || std::system(szDrop) != 0)
        return 2;
    const long long msDropped = MsNow();
    LATENCIES owed = {"before the write-off, waiting on owed replies", {}};
    LATENCIES reconnecting = {"after it, reconnecting (pauses between tries, connects)", {}};
    int cEndedFirst = 0;
    int cNotCancelled = 0;
    for (int i = 0; i < cCancels; ++i) {
        std::atomic<bool> bReturned(false);
        Clock::time_point tReturned;
        int nResult = KEVU_OK;
        std::thread call([&] {
            int nValue = 0;
            nResult = i % 2 == 0 ? kevu_frame(p, abPixels, KEVU_LAYOUT_RGB) : kevu_variable(p, "NL_Ticks", &nValue);
            tReturned = Clock::now();
            bReturned = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(MsBeforeCancel(i)));
        const bool bEndedFirst = bReturned.load();
        const Clock::time_point tCancel = Clock::now();
        const long long msIntoPartition = MsNow() - msDropped;
        kevu_cancel(p);
        call.join();
        if (bEndedFirst) {
            ++cEndedFirst;
            continue;
        }
        if (nResult != KEVU_ERROR_CANCELLED)
            ++cNotCancelled;
        LATENCIES& latencies = msIntoPartition < MS_WRITE_OFF ? owed : reconnecting;
        latencies.vms.push_back(std::chrono::duration<double, std::milli>(tReturned - tCancel).count());
    }
    if (std::system(szUndrop) != 0)
        return 2;
    kevu_close(p);
    LATENCIES all = {"all", owed.vms};
    all.vms.insert(all.vms.end(), reconnecting.vms.begin(), reconnecting.vms.end());
    std::printf("kevu_cancel across a partition, from the cancel to the call's return:\n");
    PrintLatencies(owed);
    PrintLatencies(reconnecting);
    PrintLatencies(all);
    std::printf("%d calls ended before their cancel, %d cancelled calls returned other than KEVU_ERROR_CANCELLED\n",
                cEndedFirst, cNotCancelled);
    return cNotCancelled == 0 ? 0 : 1;
}
