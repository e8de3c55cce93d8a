// kevu serve under load, the program run as a user runs it against the simulated device in this
// process: frames a second reaching one viewer and each of many at once, the device asked once per
// frame for all of them; a viewer beside a thousand connections that never finish a request, and
// how soon a request without the token is answered meanwhile; an endless command body; memory and
// processor time, with viewers and with none; the time from a frame's fetch to its arrival, beside
// the bare fetch of a frame from the same device.
//
//     bench_serve [--small] [--kevu PATH]    PATH: the kevu program, by default the one beside this
//
// --small runs every step briefly with fewer clients, so that the test run keeps the path tested.
#include "bench/serve/bench_rows.h"
#include "bench/serve/serve_clients.h"
#include "kevu/kevu.h"
#include "simulator/device.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

const int SERVER_PORT = 8080;
const int C_BARE_FETCHES = 400;
// kevu serve stops fetching when nobody has watched for this long.
const auto IDLE_AFTER = std::chrono::seconds(3);

struct SIZES {
    // Viewers at once, for the target; and more, to show how far it goes.
    int cViewers, cViewersMore;
    int cCrowd;
    long long cbBody;
    std::chrono::milliseconds viewing;
    // Long enough for the request deadline of the silent connections to pass more than once.
    std::chrono::milliseconds crowding;
};

const SIZES FULL = {200, 500, 1000, 100LL * 1000 * 1000, std::chrono::milliseconds(5000), std::chrono::milliseconds(12000)};
const SIZES SMALL = {20, 40, 100, 4LL * 1000 * 1000, std::chrono::milliseconds(1500), std::chrono::milliseconds(2000)};

// The benchmark's own loopback address, from its process id, so that it can run beside tests: its
// range of tests/addresses.txt.
std::string OwnAddress(BYTE* pbAddress)
{
    const unsigned int nId = static_cast<unsigned int>(getpid());
    pbAddress[0] = 127;
    pbAddress[1] = static_cast<BYTE>(200 + nId / 254 / 256 % 40);
    pbAddress[2] = static_cast<BYTE>(nId / 254 % 256);
    pbAddress[3] = static_cast<BYTE>(1 + nId % 254);
    return std::to_string(pbAddress[0]) + "." + std::to_string(pbAddress[1]) + "." + std::to_string(pbAddress[2]) +
           "." + std::to_string(pbAddress[3]);
}

double Seconds(std::chrono::milliseconds d)
{
    return std::chrono::duration<double>(d).count();
}

double MedianBareFetch(const std::string& sAddress)
{
    kevu_device* pDevice = nullptr;
    if (kevu_open(sAddress.c_str(), 0, &pDevice, nullptr) != KEVU_OK)
        return 0;
    std::vector<unsigned char> abPixels(KEVU_FRAME_BYTES);
    std::vector<double> adMicroseconds;
    for (int i = 0; i < C_BARE_FETCHES; ++i) {
        const auto t0 = BenchClock::now();
        if (kevu_frame(pDevice, abPixels.data(), KEVU_LAYOUT_RGB) == KEVU_OK)
            adMicroseconds.push_back(std::chrono::duration<double, std::micro>(BenchClock::now() - t0).count());
    }
    kevu_close(pDevice);
    return Median(adMicroseconds);
}

std::string MiB(long cKiB)
{
    return Format("%.1f MiB", cKiB / 1024.0);
}

// cViewers at once for the time given; their results.
std::vector<VIEWER_RESULT> Watch(const std::string& sAddress, const std::string& sToken, int cViewers,
                                 std::chrono::milliseconds viewing)
{
    std::vector<VIEWER_RESULT> results(static_cast<size_t>(cViewers));
    std::vector<std::thread> threads;
    const BenchClock::time_point tEnd = BenchClock::now() + viewing;
    for (VIEWER_RESULT& result : results)
        threads.emplace_back(View, sAddress, SERVER_PORT, sToken, tEnd, &result);
    for (std::thread& thread : threads)
        thread.join();
    return results;
}

double FramesPerSecond(const VIEWER_RESULT& result, std::chrono::milliseconds viewing)
{
    return result.cFrames / Seconds(viewing);
}

struct SPREAD {
    double dSlowest, dMedian;
    std::vector<double> adLatency;
    // Device fetches per frame served, and frames fetched a second, over the viewer that saw the most.
    double dFetchesPerFrame, dFetched;
    int cRefused;
};

SPREAD Spread(const std::vector<VIEWER_RESULT>& results, std::chrono::milliseconds viewing)
{
    SPREAD spread = {1e9, 0, {}, 0, 0, 0};
    std::vector<double> adRates;
    const VIEWER_RESULT* pMost = &results[0];
    for (const VIEWER_RESULT& result : results) {
        adRates.push_back(FramesPerSecond(result, viewing));
        spread.dSlowest = std::min(spread.dSlowest, adRates.back());
        spread.adLatency.insert(spread.adLatency.end(), result.adLatencyMicroseconds.begin(),
                                result.adLatencyMicroseconds.end());
        spread.cRefused += result.cRefused;
        if (result.cFrames > pMost->cFrames)
            pMost = &result;
    }
    spread.dMedian = Median(adRates);
    if (pMost->cServerLast > pMost->cServerFirst)
        spread.dFetchesPerFrame = static_cast<double>(pMost->nDeviceLast - pMost->nDeviceFirst) /
                                  static_cast<double>(pMost->cServerLast - pMost->cServerFirst);
    spread.dFetched = static_cast<double>(pMost->cServerLast - pMost->cServerFirst) / Seconds(viewing);
    return spread;
}

struct OUTCOME {
    bool bFramesCame = true;
    bool bBodyRefused = true;
};

// One run of kevu serve at --max-fps nMaxFramesPerSecond; at 60 (its default) every step.
OUTCOME Measure(const std::string& sKevu, const std::string& sAddress, const SIZES& sizes, int nMaxFramesPerSecond,
                double dBareFetch)
{
    OUTCOME outcome;
    CServeProcess serve;
    if (!serve.Start(sKevu, {sAddress, "--listen", sAddress + ":" + std::to_string(SERVER_PORT), "--watch", "NL_Frame",
                             "--max-fps", std::to_string(nMaxFramesPerSecond)})) {
        std::printf("kevu serve did not start\n");
        outcome.bFramesCame = false;
        return outcome;
    }
    const std::string sFps = " (--max-fps " + std::to_string(nMaxFramesPerSecond) + ")";
    const long cKiBIdle = serve.ResidentKiB();
    // The first frames, so that the device is connected and frames flow.
    Watch(sAddress, serve.Token(), 1, std::chrono::milliseconds(1000));

    const double dProcessorBefore = serve.ProcessorSeconds();
    const std::vector<VIEWER_RESULT> one = Watch(sAddress, serve.Token(), 1, sizes.viewing);
    const double dProcessorOne = (serve.ProcessorSeconds() - dProcessorBefore) / Seconds(sizes.viewing);
    const double dOne = FramesPerSecond(one[0], sizes.viewing);
    outcome.bFramesCame = one[0].cFrames > 0;
    Row("one viewer: frames a second" + sFps, Format("%.1f", dOne));

    long cKiBViewing = 0;
    std::thread memory([&] {
        std::this_thread::sleep_for(sizes.viewing / 2);
        cKiBViewing = serve.ResidentKiB();
    });
    const double dProcessorManyStart = serve.ProcessorSeconds();
    const std::vector<VIEWER_RESULT> many = Watch(sAddress, serve.Token(), sizes.cViewers, sizes.viewing);
    const double dProcessorMany = (serve.ProcessorSeconds() - dProcessorManyStart) / Seconds(sizes.viewing);
    memory.join();
    const SPREAD spread = Spread(many, sizes.viewing);
    outcome.bFramesCame = outcome.bFramesCame && spread.dSlowest > 0;
    Row(std::to_string(sizes.cViewers) + " viewers at once: frames a second, the slowest viewer / the median" + sFps,
        Format("%.1f / %.1f (fetched from the device: %.1f)", spread.dSlowest, spread.dMedian, spread.dFetched) +
            Format("; kevu serve's processor time %.0f %% of a core", 100 * dProcessorMany));
    // The target is set at the default pace; past it the figure tells how far the server goes.
    Row(std::to_string(sizes.cViewers) + " viewers: the slowest ÷ one viewer" + sFps,
        Format("%.0f %%", 100 * spread.dSlowest / dOne) +
            (nMaxFramesPerSecond == 60 ? " (target ≥ 90 %: " + Target(spread.dSlowest >= 0.9 * dOne) + ")" : ""));
    if (nMaxFramesPerSecond != 60) {
        serve.Stop();
        return outcome;
    }
    const double dProcessorMoreStart = serve.ProcessorSeconds();
    const SPREAD more = Spread(Watch(sAddress, serve.Token(), sizes.cViewersMore, sizes.viewing), sizes.viewing);
    const double dProcessorMore = (serve.ProcessorSeconds() - dProcessorMoreStart) / Seconds(sizes.viewing);
    Row(std::to_string(sizes.cViewersMore) + " viewers at once: frames a second, the slowest viewer / the median",
        Format("%.1f / %.1f, the slowest %.0f %% of one viewer's", more.dSlowest, more.dMedian,
               100 * more.dSlowest / dOne) +
            Format("; kevu serve's processor time %.0f %% of a core", 100 * dProcessorMore));
    Row(std::to_string(sizes.cViewers) + " viewers: device fetches per frame they were shown",
        Format("%.2f", spread.dFetchesPerFrame) + " (target 1: " +
            Target(spread.dFetchesPerFrame > 0.99 && spread.dFetchesPerFrame < 1.01) + ")");
    Row("from the end of a frame's fetch to its arrival, median: one viewer / " + std::to_string(sizes.cViewers) +
            " at once",
        Format("%.2f ms / %.2f ms (bare fetch of a frame %.2f ms)", Median(one[0].adLatencyMicroseconds) / 1000,
               Median(spread.adLatency) / 1000, dBareFetch / 1000));

    // A crowd that holds connections open without ever finishing a request, beside one viewer
    // with the token, and requests without the token now and then.
    CCrowd crowd;
    crowd.Start(sAddress, SERVER_PORT, sizes.cCrowd);
    for (int i = 0; i < 100 && crowd.Open() < sizes.cCrowd; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<double> adRefused;
    int cNotRefused = 0, cHeldLeast = sizes.cCrowd;
    long cKiBCrowd = 0;
    std::atomic<bool> bCrowding{true};
    std::thread probe([&] {
        while (bCrowding) {
            int nStatus = 0;
            adRefused.push_back(TimeRefusedRequest(sAddress, SERVER_PORT, &nStatus));
            if (nStatus != 403)
                ++cNotRefused;
            cHeldLeast = std::min(cHeldLeast, crowd.Open());
            cKiBCrowd = std::max(cKiBCrowd, serve.ResidentKiB());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    const std::vector<VIEWER_RESULT> beside = Watch(sAddress, serve.Token(), 1, sizes.crowding);
    bCrowding = false;
    probe.join();
    const int cReopened = crowd.Reopened();
    crowd.Stop();
    const double dBeside = FramesPerSecond(beside[0], sizes.crowding);
    const std::string sCrowd = std::to_string(sizes.cCrowd) + " token-less connections held open";
    Row("beside " + sCrowd + " (half silent, half sending a header line every 2 s): a viewer's frames a second",
        Format("%.1f, %.0f %% of one viewer's alone", dBeside, 100 * dBeside / dOne) + " (target ≥ 90 %: " +
            Target(dBeside >= 0.9 * dOne) + ")");
    Row("the crowd: connections open at the fewest / closed by the server's request deadline and opened again",
        Format("%.0f / %.0f", cHeldLeast, cReopened));
    const double dSlowestRefusal = adRefused.empty() ? -1 : *std::max_element(adRefused.begin(), adRefused.end());
    const bool bAllAnswered = !adRefused.empty() && std::find(adRefused.begin(), adRefused.end(), -1.0) == adRefused.end();
    Row("beside the crowd: a request without the token answered 403 in, median / slowest of " +
            std::to_string(adRefused.size()),
        Format("%.2f ms / %.2f ms", Median(adRefused) * 1000, dSlowestRefusal * 1000) + " (target ≤ 1 s: " +
            Target(bAllAnswered && cNotRefused == 0 && dSlowestRefusal <= 1.0) + ")");

    const long cKiBBeforeBody = serve.PeakResidentKiB();
    long long cbSent = 0;
    const int nStatus = SendEndlessCommand(sAddress, SERVER_PORT, serve.Token(), sizes.cbBody, &cbSent);
    outcome.bBodyRefused = nStatus == 413;
    Row(Format("a command with a chunked body of %.0f MB", sizes.cbBody / 1e6),
        "answered " + std::to_string(nStatus) + Format(" after %.1f MB sent", cbSent / 1e6) + " (target 413: " +
            Target(outcome.bBodyRefused) + ")");
    // The system's peak, or a sample above it that it has not caught up with yet.
    const long cKiBAfterBody = std::max({serve.PeakResidentKiB(), cKiBViewing, cKiBCrowd});
    Row("memory (resident): at start / " + std::to_string(sizes.cViewers) + " viewers / beside the crowd / peak",
        MiB(cKiBIdle) + " / " + MiB(cKiBViewing) + " / " + MiB(cKiBCrowd) + " / " + MiB(cKiBAfterBody) +
            " (before the body " + MiB(cKiBBeforeBody) + ")");

    // Nobody watches: after its grace the server leaves the device alone.
    std::this_thread::sleep_for(IDLE_AFTER + std::chrono::seconds(1));
    const double dProcessorIdleStart = serve.ProcessorSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const double dProcessorIdle = (serve.ProcessorSeconds() - dProcessorIdleStart) / 2;
    Row("processor time of kevu serve: one viewer watching / nobody watching",
        Format("%.1f %% / %.1f %% of a core", 100 * dProcessorOne, 100 * dProcessorIdle));
    serve.Stop();
    return outcome;
}

// The crowd needs a descriptor for each of its connections.
void RaiseDescriptorLimit()
{
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

int main(int argc, char** argv)
{
    bool bSmall;
    std::string sKevu;
    if (!ReadBenchArguments(argc, argv, &bSmall, &sKevu))
        return 2;
    const SIZES& sizes = bSmall ? SMALL : FULL;
    RaiseDescriptorLimit();
    BYTE abAddress[4];
    const std::string sAddress = OwnAddress(abAddress);
    CSimulatedDevice device;
    if (!device.Start(abAddress, nullptr)) {
        std::printf("the simulated device cannot start at %s\n", sAddress.c_str());
        return 1;
    }
    const double dBareFetch = MedianBareFetch(sAddress);
    std::printf("kevu serve against the simulated device at %s over loopback\n\n", sAddress.c_str());
    Row("kevu serve", "figure");
    std::printf("|---|---|\n");
    const OUTCOME outcome = Measure(sKevu, sAddress, sizes, 60, dBareFetch);
    // A cap the simulated device never reaches: its own pace.
    const OUTCOME fast = Measure(sKevu, sAddress, sizes, 1000, dBareFetch);
    device.Stop();
    if (!outcome.bFramesCame || !fast.bFramesCame || !outcome.bBodyRefused) {
        std::printf("the run did not go through: %s\n",
                    !outcome.bBodyRefused ? "the endless body was not refused" : "a viewer got no frames");
        return 1;
    }
    return 0;
}
