// A program that opens the device each second, fetches a frame and a value and closes it again,
// across a partition: each open ends within its connect's window however long the link is down,
// and once it is back the program is served again when the device has let its last connection go.
#include "tests/network/in_step_modes.h"

#include "tests/network/judged_calls.h"
#include "tests/network/partition_clock.h"

#include <algorithm>
#include <cstdio>

namespace {

const long long MS_EACH = 1000;
const long long MS_BEFORE = 3000;
const int C_ROUNDS_SERVED = 5;
const long long MS_WATCH = 60000;

} // namespace

int Reopen(const char* szAddress, long long msOffset, int sPartition, const char* szDrop, const char* szUndrop)
{
    CPartitionClock clock(szDrop, szUndrop, sPartition);
    TALLY tally;
    int cOpens = 0;
    int cOpensFailed = 0;
    long long msFirstOpenDown = -1;
    long long msLongestOpenDown = 0;
    long long msLongestOpen = 0;
    long long msServed = -1;
    int cRoundsServed = 0;
    const long long msStart = MsNow();
    while (cRoundsServed < C_ROUNDS_SERVED && (clock.MsBack() < 0 || MsNow() - clock.MsBack() < MS_WATCH)) {
        const long long msRound = MsNow();
        if (msRound - msStart >= MS_BEFORE)
            clock.Begin();
        const PHASE phase = clock.Phase();
        kevu_device* p = nullptr;
        const int nResult = kevu_open(szAddress, 1, &p, nullptr);
        const long long msOpen = MsNow() - msRound;
        ++cOpens;
        msLongestOpen = std::max(msLongestOpen, msOpen);
        if (phase == PHASE_DURING) {
            msLongestOpenDown = std::max(msLongestOpenDown, msOpen);
            if (msFirstOpenDown < 0)
                msFirstOpenDown = msOpen;
        }
        bool bGood = false;
        if (nResult == KEVU_OK) {
            bGood = FetchFrame(p, &tally) == OUTCOME_OK;
            bGood = AskTicks(p, msOffset, &tally) == OUTCOME_OK && bGood;
            kevu_close(p);
        } else {
            ++cOpensFailed;
        }
        if (phase == PHASE_AFTER && bGood && msServed < 0)
            msServed = MsNow() - clock.MsBack();
        if (phase == PHASE_AFTER && bGood)
            ++cRoundsServed;
        SleepUntil(msRound + MS_EACH);
    }
    if (!clock.End()) {
        std::fprintf(stderr, "in_step_client: the link could not be cut or mended\n");
        return 2;
    }
    std::printf("a %d s partition, opened each second\n", sPartition);
    Print("calls of the opened handles", tally);
    std::printf("%d opens, %d failed; the first open in the partition took %.1f s, the longest in it %.1f s, the "
                "longest of all %.1f s; ",
                cOpens, cOpensFailed, msFirstOpenDown / 1000.0, msLongestOpenDown / 1000.0, msLongestOpen / 1000.0);
    if (msServed >= 0)
        std::printf("served again %.1f s after the link returned\n", msServed / 1000.0);
    else
        std::printf("not served again within %.0f s of the link's return\n", MS_WATCH / 1000.0);
    return tally.cStale == 0 && msServed >= 0 ? 0 : 1;
}
