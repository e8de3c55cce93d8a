// kevu serve's pump against a device that keeps a fetch waiting: stopped meanwhile, it stops the
// call rather than waiting it out; and against the simulated device: programs' requests one after
// another are each one fetch, none made for nobody, and no more often than the cap.
#include "simulator/device.h"
#include "tests/device_scripts.h"
#include "tools/serve/device_pump.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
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

struct CapCase {
    const char* szName;
    int nMaxFramesPerSecond;
    int cRequests;
};

TEST(DevicePump, EachRequestOfAProgramAfterTheLastIsOneFetchNoneIsMadeForNobodyAndTheCapHolds)
{
    const CapCase cases[] = {
        // The pump could ask again at once for a request whose thread has been served but not
        // yet woken.
        {"a cap that never holds a fetch back", 1000000, 40},
        // Fetches made on the program's own thread keep to it as the pump's do.
        {"a cap of 20 frames a second", 20, 6},
    };
    for (const CapCase& c : cases) {
        SCOPED_TRACE(c.szName);
        CSimulatedDevice device;
        ASSERT_TRUE(device.Start(TestAddress(), nullptr));
        PUMP_SETTINGS settings;
        settings.sAddress = TestAddressText();
        settings.nMaxFramesPerSecond = c.nMaxFramesPerSecond;
        CDevicePump pump(settings);
        pump.Start();
        ASSERT_TRUE(pump.WaitConnected(10000));
        const auto tStart = std::chrono::steady_clock::now();
        for (int i = 0; i < c.cRequests; ++i) {
            std::shared_ptr<const std::vector<unsigned char>> pvbPacket;
            ASSERT_EQ(KEVU_OK, pump.FetchFresh(FRESH_FRAME_PACKET, std::chrono::steady_clock::now(), 10000, &pvbPacket))
                << "request " << i;
            ASSERT_EQ(static_cast<size_t>(KEVU_FRAME_PACKET_BYTES), pvbPacket->size());
        }
        // Each fetch begins a spacing after the one before, less the clock's reading a moment
        // apart on two threads.
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - tStart;
        EXPECT_GE(took.count(), (c.cRequests - 1) * (1.0 / c.nMaxFramesPerSecond - 0.001));
        // The device counts the frames it was asked for.
        std::promise<int> frames;
        pump.Exchange(
            [](kevu_device* pDevice) {
                int nFrame = -1;
                return kevu_variable(pDevice, "NL_Frame", &nFrame) == KEVU_OK ? nFrame : -1;
            },
            [&](int nFrame) { frames.set_value(nFrame); });
        EXPECT_EQ(c.cRequests, frames.get_future().get());
        pump.Stop();
        device.Stop();
    }
}

} // namespace
