// kevu serve's pump against a device that keeps a fetch waiting: stopped meanwhile, it stops the
// call rather than waiting it out.
#include "tests/device_scripts.h"
#include "tools/serve/device_pump.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Far less than the rest of the fetch that a stop would otherwise wait for, far more than a
// stopped call takes on a busy machine.
const double SECONDS_TO_STOP_MAX = 5;
const auto REQUESTS_WAIT = std::chrono::seconds(60);

TEST(DevicePump, StopsAtOnceWhileAFetchWaitsForTheDevice)
{
    // A device that greets, tells its version, then keeps each fetch of a frame waiting some 10 s.
    CScriptedPeer telemetry(TELEMETRY_PORT, NothingReadyInTimeScript());
    CScriptedPeer rcode(RCODE_PORT, VersionScript("260"));
    ASSERT_TRUE(telemetry.IsListening() && rcode.IsListening()) << TestAddressText();
    PUMP_SETTINGS settings;
    settings.sAddress = TestAddressText();
    CDevicePump pump(settings);
    pump.Start();
    pump.AskForFrames();
    // The greeting's byte and two requests: nine asks of the first fetch, some 8 s, are still to come.
    const auto tGiveUp = std::chrono::steady_clock::now() + REQUESTS_WAIT;
    while (telemetry.Received().size() < 3 && std::chrono::steady_clock::now() < tGiveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_GE(telemetry.Received().size(), 3u);
    const auto tStop = std::chrono::steady_clock::now();
    pump.Stop();
    const std::chrono::duration<double> stopped = std::chrono::steady_clock::now() - tStop;
    EXPECT_LT(stopped.count(), SECONDS_TO_STOP_MAX) << "seconds the stop took";
}

} // namespace
