// kevu serve's pump against a device that keeps a fetch waiting: stopped meanwhile, it stops the
// call rather than waiting it out; a frame asked for meanwhile is the next fetch's, never the one
// under way.
#include "tests/device_scripts.h"
#include "tools/serve/device_pump.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Far less than the rest of the fetch that a stop would otherwise wait for, far more than a
// stopped call takes on a busy machine.
const double SECONDS_TO_STOP_MAX = 5;
const auto REQUESTS_WAIT = std::chrono::seconds(60);
// Far more than a fetch takes on a busy machine.
const int MS_FETCH_WAIT = 30000;

// A frame packet of one byte over and over, so that each fetch is told by its bytes.
std::string PacketOf(char ch)
{
    return std::string(KEVU_FRAME_PACKET_BYTES, ch);
}

// The first byte of what a program's frame request was answered with, 0 for nothing.
char FetchedFrame(CDevicePump* pPump, std::chrono::steady_clock::time_point tArrived)
{
    std::shared_ptr<const std::vector<unsigned char>> pvbData;
    pPump->FetchFresh(FRESH_FRAME_PACKET, tArrived, MS_FETCH_WAIT, &pvbData);
    return pvbData == nullptr || pvbData->empty() ? 0 : static_cast<char>((*pvbData)[0]);
}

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

TEST(DevicePump, AFrameAskedForDuringAFetchGetsTheNextFetch)
{
    // The first fetch's reply is held back until the second request has come.
    const std::string sFrameRequest(1, static_cast<char>(TELEMETRY_LARGE_IMAGE));
    CScriptedPeer telemetry(TELEMETRY_PORT, Joined({GreetingScript(),
                                                    {Expect(sFrameRequest), Hold(), Send(Reply(PacketOf('A'))),
                                                     Expect(sFrameRequest), Send(Reply(PacketOf('B')))}}));
    CScriptedPeer rcode(RCODE_PORT, VersionScript("260"));
    ASSERT_TRUE(telemetry.IsListening() && rcode.IsListening()) << TestAddressText();
    PUMP_SETTINGS settings;
    settings.sAddress = TestAddressText();
    CDevicePump pump(settings);
    pump.Start();
    ASSERT_TRUE(pump.WaitConnected(MS_FETCH_WAIT));
    char chFirst = 0;
    std::thread first([&] { chFirst = FetchedFrame(&pump, std::chrono::steady_clock::now()); });
    const bool bHeld = telemetry.WaitForHold();
    // Asked for while the first fetch is under way, whichever thread then makes the next.
    const auto tArrived = std::chrono::steady_clock::now();
    char chSecond = 0;
    std::thread second([&] { chSecond = FetchedFrame(&pump, tArrived); });
    telemetry.Release();
    first.join();
    second.join();
    ASSERT_TRUE(bHeld) << telemetry.Failure();
    EXPECT_EQ(chFirst, 'A');
    EXPECT_EQ(chSecond, 'B');
    EXPECT_TRUE(telemetry.Finish()) << telemetry.Failure();
    pump.Stop();
}

} // namespace
