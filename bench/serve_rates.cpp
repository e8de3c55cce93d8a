// kevu serve's speed: frames a second reaching one viewer and each of ten at once, and the time
// from a frame's fetch from the device to its arrival at a viewer, beside the bare fetch of a
// frame from the same simulated device over loopback. All in one process: the simulated device,
// the server, and viewers that ask for frames as the page does.
#include "kevu/kevu.h"
#include "simulator/device.h"
#include "tools/serve/device_pump.h"
#include "tools/serve/request_guard.h"
#include "tools/serve/web_server.h"
#include "bench/serve_viewer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// The benchmarks' own loopback address (the device's ports are fixed) and a port for the server.
const BYTE DEVICE_ADDRESS[4] = {127, 77, 0, 2};
const char DEVICE_ADDRESS_TEXT[] = "127.77.0.2";
const int SERVER_PORT = 8080;
const int C_BARE_FETCHES = 400;
const auto VIEWING_TIME = std::chrono::seconds(3);

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> ad)
{
    if (ad.empty())
        return 0;
    std::sort(ad.begin(), ad.end());
    return ad[ad.size() / 2];
}

double MedianBareFetch()
{
    kevu_device* pDevice = nullptr;
    if (kevu_open(DEVICE_ADDRESS_TEXT, 0, &pDevice, nullptr) != KEVU_OK)
        return 0;
    std::vector<unsigned char> abPixels(KEVU_FRAME_BYTES);
    std::vector<double> adMicroseconds;
    for (int i = 0; i < C_BARE_FETCHES; ++i) {
        const auto t0 = Clock::now();
        if (kevu_frame(pDevice, abPixels.data(), KEVU_LAYOUT_RGB) == KEVU_OK)
            adMicroseconds.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    kevu_close(pDevice);
    return Median(adMicroseconds);
}

void Measure(int nMaxFramesPerSecond, double dBareFetch)
{
    PUMP_SETTINGS settings;
    settings.sAddress = DEVICE_ADDRESS_TEXT;
    settings.asWatched = {"NL_Battery", "NL_Ticks", "NL_Frame", "NL_BallX", "NL_MotorLeft", "NL_MotorRight"};
    settings.nMaxFramesPerSecond = nMaxFramesPerSecond;
    CDevicePump pump(settings);
    const std::string sToken = MakeToken();
    CWebServer server(&pump, {DEVICE_ADDRESS_TEXT, SERVER_PORT}, sToken);
    if (!server.Start()) {
        std::printf("cannot listen at %s:%d\n", DEVICE_ADDRESS_TEXT, SERVER_PORT);
        return;
    }
    pump.Start();
    // Until the device is connected and frames flow.
    while (pump.WaitForSnapshot(0, 100)->cFrames < 10)
        ;
    std::printf("\n--max-fps %d\n", nMaxFramesPerSecond);
    for (int cViewers : {1, 10}) {
        const unsigned long long cFramesBefore = pump.Latest()->cFrames;
        const auto tEnd = Clock::now() + VIEWING_TIME;
        std::vector<VIEWER_RESULT> results(cViewers);
        std::vector<std::thread> threads;
        for (int i = 0; i < cViewers; ++i)
            threads.emplace_back(View, DEVICE_ADDRESS_TEXT, SERVER_PORT, sToken, tEnd, &results[i]);
        for (std::thread& thread : threads)
            thread.join();
        const double dSeconds = std::chrono::duration<double>(VIEWING_TIME).count();
        const double dFetched = (pump.Latest()->cFrames - cFramesBefore) / dSeconds;
        int cFewest = results[0].cFrames;
        std::vector<double> adLatency;
        for (const VIEWER_RESULT& result : results) {
            cFewest = std::min(cFewest, result.cFrames);
            adLatency.insert(adLatency.end(), result.adLatency.begin(), result.adLatency.end());
        }
        std::printf("  %2d viewer%s: fetched %.1f frames/s from the device; the slowest viewer got %.1f frames/s; "
                    "fetch to arrival median %.0f us (bare fetch %.0f us, %.1f x)\n",
                    cViewers, cViewers == 1 ? " " : "s", dFetched, cFewest / dSeconds, Median(adLatency), dBareFetch,
                    dBareFetch > 0 ? Median(adLatency) / dBareFetch : 0);
    }
    pump.Stop();
    server.Stop();
}

} // namespace

int main()
{
    CSimulatedDevice device;
    if (!device.Start(DEVICE_ADDRESS, nullptr)) {
        std::printf("the simulated device cannot start at %s\n", DEVICE_ADDRESS_TEXT);
        return 1;
    }
    const double dBareFetch = MedianBareFetch();
    std::printf("kevu serve against the simulated device at %s over loopback\n", DEVICE_ADDRESS_TEXT);
    std::printf("bare fetch of one camera frame (kevu_frame), median of %d: %.0f us\n", C_BARE_FETCHES, dBareFetch);
    // The default cap, and one the simulated device never reaches: its own pace.
    for (int nMaxFramesPerSecond : {60, 1000})
        Measure(nMaxFramesPerSecond, dBareFetch);
    device.Stop();
    return 0;
}
