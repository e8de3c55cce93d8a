/*
 * Runs cycles in bulk, and compares the open handles after a single warm-up cycle with those after
 * the long run, each against its own simulated device.
 */
#include "tests/long_run.h"

#include "simulator/device.h"
#include "tests/open_handles.h"
#include "tests/test_address.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

void ExpectEveryCycle(int cCycles, const std::function<bool()>& fnCycle)
{
    int cFailed = 0;
    int iFirstFailed = -1;
    for (int i = 0; i < cCycles; ++i) {
        // The count rises only after a failed cycle, so iFirstFailed keeps the first failure's
        // index, counted from 0.
        if (!fnCycle() && cFailed++ == 0)
            iFirstFailed = i;
    }
    EXPECT_EQ(0, cFailed) << "of " << cCycles << " cycles; the first to fail was number " << iFirstFailed;
}

static void RunAgainstDevice(int cCycles, const std::function<void(int)>& fnRun)
{
    // Local to this call, so it is destroyed before the caller counts handles.
    CSimulatedDevice device;
    ASSERT_TRUE(device.Start(TestAddress(), nullptr));
    fnRun(cCycles);
}

void ExpectNoHandleLeft(int cCycles, const std::function<void(int)>& fnRun)
{
    // A failed ASSERT leaves only the helper; this check ends the measurement as well.
    ASSERT_NO_FATAL_FAILURE(RunAgainstDevice(1, fnRun));
    const int cHandlesBefore = CountOpenHandles();
    const auto tStart = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(RunAgainstDevice(cCycles, fnRun));
    const double sElapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
    const int cHandlesAfter = CountOpenHandles();
    std::printf("%d cycles in %.1f s; open handles: %d after one cycle, %d after all\n", cCycles, sElapsed,
                cHandlesBefore, cHandlesAfter);
    // -1 where the system keeps no count: there is nothing to compare then.
    if (cHandlesBefore >= 0) {
        EXPECT_EQ(cHandlesBefore, cHandlesAfter);
    }
}
