#include "bench/relay_comparison.h"

#include "bench/call_times.h"
#include "kevuh25.h"
#include "relay/relay.h"
#include "simulator/device.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// Loopback addresses of this benchmark's own: the device's ports are fixed.
static const BYTE theDeviceAddress[4] = {127, 78, 0, 1};
static const BYTE theRelayAddress[4] = {127, 78, 0, 2};
static const int C_TIMED_CALLS = 400;
static const int C_RECORDED_FRAMES = 1000;

// A recording file in the temporary directory, removed when done with.
class CRecordingFile {
public:
    CRecordingFile(const char* szName)
        : m_sPath((std::filesystem::temp_directory_path() /
                   ("kevu_bench_" + std::to_string(GetCurrentProcessId()) + "_" + szName))
                      .string())
    {
    }
    ~CRecordingFile() { std::remove(m_sPath.c_str()); }
    CRecordingFile(const CRecordingFile&) = delete;
    CRecordingFile& operator=(const CRecordingFile&) = delete;
    const char* Path() const { return m_sPath.c_str(); }
    unsigned long long Size() const { return static_cast<unsigned long long>(std::filesystem::file_size(m_sPath)); }

private:
    std::string m_sPath;
};

struct EXCHANGE_TIMES {
    CALL_TIMES frame;
    CALL_TIMES value;
};

// A camera fetch and a value query on channels of their own to the address.
static bool TimeExchanges(const BYTE* pbAddress, EXCHANGE_TIMES* pTimes)
{
    CTelemetrySocket telemetry;
    CRcodeSocket rcode;
    if (!telemetry.Connect(pbAddress) || !rcode.Connect(pbAddress)) {
        printf("  cannot connect to %u.%u.%u.%u\n", pbAddress[0], pbAddress[1], pbAddress[2], pbAddress[3]);
        return false;
    }
    static BYTE abFrame[CB_LARGE_IMAGE];
    const bool bTimed =
        TimeCalls([&telemetry]() { return telemetry.GetLargeImage(abFrame); }, C_TIMED_CALLS, &pTimes->frame) &&
        TimeCalls([&rcode]() { return rcode.GetVariable("NL_Ticks") != -1; }, C_TIMED_CALLS, &pTimes->value);
    if (!bTimed)
        printf("  an exchange failed\n");
    return bTimed;
}

// The exchanges through a relay that records them into the file.
static bool TimeRelayedExchanges(const char* szPath, EXCHANGE_TIMES* pTimes)
{
    CRecordingWriter writer;
    CRelay relay;
    if (!writer.Open(szPath, theDeviceAddress) || !relay.Start(theRelayAddress, theDeviceAddress, &writer)) {
        printf("  cannot start the relay\n");
        return false;
    }
    const bool bTimed = TimeExchanges(theRelayAddress, pTimes);
    relay.Stop();
    return writer.Close() && bTimed;
}

// C_RECORDED_FRAMES camera fetches through a relay recording into the file.
static bool RecordFrames(const char* szPath)
{
    CRecordingWriter writer;
    CRelay relay;
    if (!writer.Open(szPath, theDeviceAddress) || !relay.Start(theRelayAddress, theDeviceAddress, &writer))
        return false;
    bool bFetched;
    {
        CTelemetrySocket telemetry;
        static BYTE abFrame[CB_LARGE_IMAGE];
        bFetched = telemetry.Connect(theRelayAddress);
        for (int i = 0; bFetched && i < C_RECORDED_FRAMES; ++i)
            bFetched = telemetry.GetLargeImage(abFrame);
    }
    relay.Stop();
    return writer.Close() && bFetched;
}

static void PrintTimes(const char* szWhat, const CALL_TIMES& times)
{
    printf("  %-44s median %8.1f us   mean %8.1f us\n", szWhat, times.dMedian * 1e6, times.dMean * 1e6);
}

static void PrintAdded(const char* szWhat, const CALL_TIMES& direct, const CALL_TIMES& relayed)
{
    printf("  %-44s median %+8.1f us   mean %+8.1f us   (%.2f x the direct median)\n", szWhat,
           (relayed.dMedian - direct.dMedian) * 1e6, (relayed.dMean - direct.dMean) * 1e6,
           relayed.dMedian / direct.dMedian);
}

bool CompareRelayWithDirectFetch()
{
    printf("\nThe relay of kevu record, %d calls each (simulated device at %u.%u.%u.%u, its moving scene):\n",
           C_TIMED_CALLS, theDeviceAddress[0], theDeviceAddress[1], theDeviceAddress[2], theDeviceAddress[3]);
    CSimulatedDevice device;
    if (!device.Start(theDeviceAddress, nullptr)) {
        printf("  cannot start the simulated device\n");
        return false;
    }
    const CRecordingFile timed("relay_timed.kevurec");
    const CRecordingFile frames("relay_frames.kevurec");
    EXCHANGE_TIMES direct = {}, relayed = {};
    const bool bTimed = TimeExchanges(theDeviceAddress, &direct) && TimeRelayedExchanges(timed.Path(), &relayed);
    const bool bRecorded = bTimed && RecordFrames(frames.Path());
    device.Stop();
    if (!bRecorded) {
        printf("  the exchanges or the recording failed\n");
        return false;
    }
    PrintTimes("GetLargeImage straight to the device", direct.frame);
    PrintTimes("GetLargeImage through the recording relay", relayed.frame);
    PrintAdded("added by the relay to a camera fetch", direct.frame, relayed.frame);
    PrintTimes("GetVariable straight to the device", direct.value);
    PrintTimes("GetVariable through the recording relay", relayed.value);
    PrintAdded("added by the relay to a value query", direct.value, relayed.value);
    const unsigned long long cbRaw =
        static_cast<unsigned long long>(C_RECORDED_FRAMES) * (CB_REPLY_LENGTH + CB_LARGE_IMAGE);
    printf("  %-44s %llu bytes = %.0f bytes a frame = %.1f %% of the %llu bytes received\n",
           "recording of 1000 camera fetches", frames.Size(), static_cast<double>(frames.Size()) / C_RECORDED_FRAMES,
           100.0 * static_cast<double>(frames.Size()) / static_cast<double>(cbRaw), cbRaw);
    return true;
}
