// kevu serve's front for programs: what it adds to each exchange (a camera frame, a colour map, a
// value query) beside the same exchange straight to the simulated device, the front and its pump
// in this process, and beside it what a bare relay adds to a frame and a map; then the program itself, as a user runs it, with 10 programs fetching frames
// in a loop beside 200 page viewers: each program's frames a second beside one program's alone,
// how often the device was asked for a frame in each case, and the server's processor time and
// memory.
//
//     bench_programs [--small] [--kevu PATH]    PATH: the kevu program, by default the one beside this
//
// --small runs every step briefly with fewer clients, so that the test run keeps the path tested.
#include "bench/serve/bare_relay.h"
#include "bench/serve/bench_rows.h"
#include "bench/serve/serve_clients.h"
#include "kevu/kevu.h"
#include "kevuh25.h"
#include "simulator/device.h"
#include "tools/serve/program_front.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// The device, and the server before it, at loopback addresses of this process's own (its ranges of
// tests/addresses.txt: 127.242.x.y and 127.243.x.y, x.y from the process id), so that the test run's
// small run and a benchmark run beside it never meet.
BYTE theDeviceAddress[4];
BYTE theServerAddress[4];
std::string theDeviceText;
std::string theServerText;

std::string OwnAddress(BYTE nSecond, BYTE* pbAddress)
{
    const unsigned int nId = static_cast<unsigned int>(getpid());
    pbAddress[0] = 127;
    pbAddress[1] = nSecond;
    pbAddress[2] = static_cast<BYTE>(nId / 254 % 256);
    pbAddress[3] = static_cast<BYTE>(1 + nId % 254);
    return "127." + std::to_string(pbAddress[1]) + "." + std::to_string(pbAddress[2]) + "." + std::to_string(pbAddress[3]);
}
const int SERVER_PORT = 8080;
// Calls are timed back to back, each right after the last (the threads on the way still awake),
// and spaced, each a while after the last (every thread on the way woken from idle, as a program
// that asks now and then finds them).
const auto BACK_TO_BACK = std::chrono::milliseconds(0);
const auto SPACED = std::chrono::milliseconds(3);

struct SIZES {
    int cCalls;
    int cPrograms;
    int cViewers;
    std::chrono::milliseconds span;
};
const SIZES FULL = {300, 10, 200, std::chrono::milliseconds(5000)};
const SIZES SMALL = {30, 3, 20, std::chrono::milliseconds(1500)};

struct EXCHANGE_MEDIANS {
    double usFrame = 0, usMap = 0, usValue = 0;
};

// The median of cCalls calls, spaced as given.
template <class FN> double MedianCall(int cCalls, std::chrono::milliseconds spacing, FN fnCall)
{
    std::vector<double> adMicroseconds;
    for (int i = 0; i < cCalls; ++i) {
        std::this_thread::sleep_for(spacing);
        const auto t0 = BenchClock::now();
        if (fnCall())
            adMicroseconds.push_back(std::chrono::duration<double, std::micro>(BenchClock::now() - t0).count());
    }
    return Median(adMicroseconds);
}

// The three exchanges on channels of their own to the address, as the nine exports make them;
// without bRcode, the frame and the map alone.
bool TimeExchanges(const BYTE* pbAddress, int cCalls, std::chrono::milliseconds spacing, bool bRcode,
                   EXCHANGE_MEDIANS* pMedians)
{
    CTelemetrySocket telemetry;
    CRcodeSocket rcode;
    if (!telemetry.Connect(pbAddress) || (bRcode && !rcode.Connect(pbAddress)))
        return false;
    static BYTE abFrame[CB_LARGE_IMAGE];
    static BYTE abMap[CB_COLOR_DATA];
    pMedians->usFrame = MedianCall(cCalls, spacing, [&] { return telemetry.GetLargeImage(abFrame); });
    pMedians->usMap = MedianCall(cCalls, spacing, [&] { return telemetry.GetColorData(abMap); });
    if (bRcode)
        pMedians->usValue = MedianCall(cCalls, spacing, [&] { return rcode.GetVariable("NL_Ticks") != -1; });
    return pMedians->usFrame > 0 && pMedians->usMap > 0 && (!bRcode || pMedians->usValue > 0);
}

// The exchanges' medians, spaced as given: straight to the device, through the front, and through
// the bare relay.
struct COMPARISON {
    const char* szSpacing;
    std::chrono::milliseconds spacing;
    EXCHANGE_MEDIANS direct, through, bare;
};

bool CompareExchanges(const SIZES& sizes)
{
    COMPARISON comparisons[] = {{"back to back", BACK_TO_BACK, {}, {}, {}}, {"3 ms apart", SPACED, {}, {}, {}}};
    CSimulatedDevice device;
    if (!device.Start(theDeviceAddress, nullptr)) {
        std::printf("the simulated device cannot start at %s\n", theDeviceText.c_str());
        return false;
    }
    bool bTimed = true;
    for (COMPARISON& c : comparisons)
        bTimed = bTimed && TimeExchanges(theDeviceAddress, sizes.cCalls, c.spacing, true, &c.direct);
    {
        PUMP_SETTINGS settings;
        settings.sAddress = theDeviceText;
        settings.asWatched = {"NL_Frame"};
        // A cap that never holds a fetch back, so that each call is timed for what the front adds.
        settings.nMaxFramesPerSecond = 1000000;
        CDevicePump pump(settings);
        FRONT_SETTINGS front;
        std::memcpy(front.abAddress, theServerAddress, 4);
        CProgramFront programs(&pump, front);
        std::string sWhy;
        bTimed = bTimed && programs.Start(&sWhy);
        pump.Start();
        for (COMPARISON& c : comparisons)
            bTimed = bTimed && TimeExchanges(theServerAddress, sizes.cCalls, c.spacing, true, &c.through);
        pump.Stop();
    }
    // Where the front listened, once it has gone.
    for (COMPARISON& c : comparisons) {
        CBareRelay relay;
        bTimed = bTimed && relay.Start(theServerAddress, theDeviceAddress) &&
                 TimeExchanges(theServerAddress, sizes.cCalls, c.spacing, false, &c.bare);
    }
    device.Stop();
    if (!bTimed) {
        std::printf("the exchanges failed\n");
        return false;
    }
    const char* aszWhat[3] = {"a camera frame", "a colour map", "a value query"};
    for (const COMPARISON& c : comparisons) {
        const double adDirect[3] = {c.direct.usFrame, c.direct.usMap, c.direct.usValue};
        const double adThrough[3] = {c.through.usFrame, c.through.usMap, c.through.usValue};
        for (int i = 0; i < 3; ++i) {
            const double usAdded = adThrough[i] - adDirect[i];
            Row(std::string("added to ") + aszWhat[i] + " through the server, calls " + c.szSpacing +
                    " (median; target 100 µs)",
                Format("%+.0f µs: %.0f µs beside %.0f µs straight to the device, ", usAdded, adThrough[i], adDirect[i]) +
                    Target(usAdded <= 100));
        }
        const double adBare[2] = {c.bare.usFrame, c.bare.usMap};
        for (int i = 0; i < 2; ++i)
            Row(std::string("added to ") + aszWhat[i] + " by a bare relay, calls " + c.szSpacing + " (median)",
                Format("%+.0f µs: %.0f µs", adBare[i] - adDirect[i], adBare[i]));
    }
    return true;
}

// A program, opened before, fetching frames in a loop until tEnd: how many it got.
void FetchFrames(kevu_device* pDevice, BenchClock::time_point tEnd, int* pcFrames)
{
    std::vector<unsigned char> abPixels(KEVU_FRAME_BYTES);
    while (pDevice != nullptr && BenchClock::now() < tEnd)
        if (kevu_frame(pDevice, abPixels.data(), KEVU_LAYOUT_RGB) == KEVU_OK)
            ++*pcFrames;
}

// The device's count of frames taken, asked through the server on a handle opened before.
int DeviceFrames(kevu_device* pDevice)
{
    int nFrames = -1;
    kevu_variable(pDevice, "NL_Frame", &nFrames);
    return nFrames;
}

struct LOAD_OUTCOME {
    std::vector<double> adProgramRates;
    double dDeviceRate = 0;
    double dProcessor = 0;
};

// cPrograms fetching frames and cViewers watching the page, for the span.
LOAD_OUTCOME Load(CServeProcess* pServe, int cPrograms, int cViewers, std::chrono::milliseconds span)
{
    LOAD_OUTCOME outcome;
    kevu_device* pCounter = nullptr;
    kevu_open(theServerText.c_str(), 1, &pCounter, nullptr);
    std::vector<kevu_device*> apPrograms(static_cast<size_t>(cPrograms), nullptr);
    for (kevu_device*& pProgram : apPrograms)
        kevu_open(theServerText.c_str(), 0, &pProgram, nullptr);
    const int nFramesBefore = DeviceFrames(pCounter);
    const double dProcessorBefore = pServe->ProcessorSeconds();
    const auto tStart = BenchClock::now();
    const auto tEnd = tStart + span;
    std::vector<int> acFrames(static_cast<size_t>(cPrograms), 0);
    std::vector<VIEWER_RESULT> viewers(static_cast<size_t>(cViewers));
    std::vector<std::thread> threads;
    for (int i = 0; i < cPrograms; ++i)
        threads.emplace_back(FetchFrames, apPrograms[static_cast<size_t>(i)], tEnd, &acFrames[static_cast<size_t>(i)]);
    for (VIEWER_RESULT& viewer : viewers)
        threads.emplace_back(View, theServerText, SERVER_PORT, pServe->Token(), tEnd, &viewer);
    // At the end of the span, while the page's fetching goes on a few seconds more.
    std::this_thread::sleep_until(tEnd);
    const double dSpan = std::chrono::duration<double>(BenchClock::now() - tStart).count();
    outcome.dDeviceRate = (DeviceFrames(pCounter) - nFramesBefore) / dSpan;
    outcome.dProcessor = (pServe->ProcessorSeconds() - dProcessorBefore) / dSpan;
    for (std::thread& thread : threads)
        thread.join();
    for (kevu_device* pProgram : apPrograms)
        kevu_close(pProgram);
    kevu_close(pCounter);
    for (int cFrames : acFrames)
        outcome.adProgramRates.push_back(cFrames / dSpan);
    return outcome;
}

bool MeasureLoad(const std::string& sKevu, const SIZES& sizes)
{
    CSimulatedDevice device;
    if (!device.Start(theDeviceAddress, nullptr)) {
        std::printf("the simulated device cannot start at %s\n", theDeviceText.c_str());
        return false;
    }
    CServeProcess serve;
    const std::string sListen = theServerText + ":" + std::to_string(SERVER_PORT);
    if (!serve.Start(sKevu, {theDeviceText, "--listen", sListen, "--programs", theServerText})) {
        std::printf("kevu serve does not start\n");
        return false;
    }
    const LOAD_OUTCOME alone = Load(&serve, 1, 0, sizes.span);
    // Long enough for the page's fetching to stop, so that the next figures start alike.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    const LOAD_OUTCOME together = Load(&serve, sizes.cPrograms, sizes.cViewers, sizes.span);
    const long cPeakKiB = serve.PeakResidentKiB();
    serve.Stop();
    device.Stop();

    const double dAlone = alone.adProgramRates.empty() ? 0 : alone.adProgramRates[0];
    const double dSlowest = *std::min_element(together.adProgramRates.begin(), together.adProgramRates.end());
    Row("one program alone: its frames a second; the device asked for frames", Format("%.1f; %.1f a second", dAlone, alone.dDeviceRate));
    Row(Format("%.0f programs with %.0f page viewers: the slowest program's frames a second (target 90 %% of one alone)",
               sizes.cPrograms, sizes.cViewers),
        Format("%.1f, %.0f %% of one alone: ", dSlowest, 100 * dSlowest / dAlone) + Target(dSlowest >= 0.9 * dAlone));
    Row("with them: the device asked for frames (target: no more often than for one alone)",
        Format("%.1f a second beside %.1f: ", together.dDeviceRate, alone.dDeviceRate) +
            Target(together.dDeviceRate <= alone.dDeviceRate * 1.02));
    Row("the server's processor time: one program alone; all of them", Format("%.1f %%; %.1f %% of one processor",
                                                                               100 * alone.dProcessor, 100 * together.dProcessor));
    Row("the server's memory at most", Format("%.1f MiB", cPeakKiB / 1024.0));
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    bool bSmall;
    std::string sKevu;
    if (!ReadBenchArguments(argc, argv, &bSmall, &sKevu))
        return 2;
    const SIZES& sizes = bSmall ? SMALL : FULL;
    theDeviceText = OwnAddress(242, theDeviceAddress);
    theServerText = OwnAddress(243, theServerAddress);
    std::printf("kevu serve's front for programs, against the simulated device at %s over loopback\n\n",
                theDeviceText.c_str());
    std::printf("| | |\n|---|---|\n");
    if (!CompareExchanges(sizes) || !MeasureLoad(sKevu, sizes))
        return 1;
    return 0;
}
