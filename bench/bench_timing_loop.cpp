// The benchmarks where Google Benchmark is not at hand (win32 under Wine): the same frame
// operations in a plain timing loop, then the fetch over loopback and through the relay, and the
// same comparisons.
#include "bench/fetch_comparison.h"
#include "bench/frame_operations.h"
#include "bench/relay_comparison.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

static const double SECONDS_PER_BATCH_MIN = 0.05;
static const int C_BATCHES = 9;

static double SecondsOf(int iOperation, long cRuns)
{
    const auto tStart = std::chrono::steady_clock::now();
    for (long i = 0; i < cRuns; ++i)
        RunFrameOperation(iOperation);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
}

// Seconds per run: batches long enough for the clock, the median of several.
static double SecondsPerRun(int iOperation)
{
    long cRuns = 1;
    while (SecondsOf(iOperation, cRuns) < SECONDS_PER_BATCH_MIN)
        cRuns *= 2;
    double adPerRun[C_BATCHES];
    for (double& d : adPerRun)
        d = SecondsOf(iOperation, cRuns) / static_cast<double>(cRuns);
    std::nth_element(adPerRun, adPerRun + C_BATCHES / 2, adPerRun + C_BATCHES);
    return adPerRun[C_BATCHES / 2];
}

int main()
{
    PrepareFrameOperations();
    double adSeconds[C_FRAME_OPERATIONS] = {};
    printf("%-40s %12s\n", "Frame operation", "time");
    for (int i = 0; i < C_FRAME_OPERATIONS; ++i) {
        adSeconds[i] = SecondsPerRun(i);
        printf("%-40s %9.2f us\n", FrameOperationName(i), adSeconds[i] * 1e6);
    }
    PrintFrameComparisons(adSeconds);
    CompareFetchWithBareExchange();
    CompareRelayWithDirectFetch();
    return 0;
}
