#include "tests/long_run.h"

#include "simulator/device.h"
#include "tests/open_handles.h"
#include "tests/test_address.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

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
    ASSERT_NO_FATAL_FAILURE(RunAgainstDevice(1, fnRun));
    const int cHandlesBefore = CountOpenHandles();
    const auto tStart = std::chrono::steady_clock::now();
    ASSERT_NO_FATAL_FAILURE(RunAgainstDevice(cCycles, fnRun));
    const double sElapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
    // The simulated device's threads have ended, but the system may release a thread's handle a
    // moment later (Wine's server, on a busy machine): the count is read again until it is back
    // where it was, for a few seconds. A handle lost for good never comes back.
    int cHandlesAfter = CountOpenHandles();
    for (int i = 0; i < 50 && cHandlesAfter > cHandlesBefore; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cHandlesAfter = CountOpenHandles();
    }
    std::printf("%d cycles in %.1f s; open handles: %d after one cycle, %d after all\n", cCycles, sElapsed,
                cHandlesBefore, cHandlesAfter);
    // -1 where the system keeps no count: there is nothing to compare then.
    if (cHandlesBefore >= 0) {
        EXPECT_EQ(cHandlesBefore, cHandlesAfter);
    }
}
