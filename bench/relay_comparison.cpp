/*
 * Times a camera fetch and a value query first straight to a simulated device in this process,
 * then through a relay that records the traffic, and prints the medians with their difference. A
 * further pass sends a fixed number of fetches through a fresh relay, to learn how large the
 * recording gets. The passes run one after another against the same device, and one that fails
 * skips those after it. Rows are printed only once every pass has gone through, so the table never
 * holds half a comparison.
 */
#include "bench/relay_comparison.h"

#include "bench/call_times.h"
#include "bench/report.h"
#include "kevuh25.h"
#include "relay/relay.h"
#include "simulator/device.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// Loopback addresses of this benchmark's own (tests/addresses.txt): the device's ports are fixed.
static const BYTE theDeviceAddress[4] = {127, 196, 1, 1};
// Clients give only an address and no port, for the relay as for the device, so the two need
// addresses of their own.
static const BYTE theRelayAddress[4] = {127, 196, 1, 2};
static const int C_TIMED_CALLS = 400;
// The row's label in CompareRelayWithDirectFetch spells this count out, so the two change
// together.
static const int C_RECORDED_FRAMES = 1000;

// A recording file in the temporary directory, removed when done with.
class CRecordingFile {
public:
    // Only the name is made here. The process id in it keeps two runs at the same time from
    // writing to one file.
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
    // The size on disk at the time of the call, so ask after the writer has closed; file_size
    // throws when there is no such file.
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
    // Static, so that a whole image does not go on the stack; two threads must therefore not run
    // this at once.
    static BYTE abFrame[CB_LARGE_IMAGE];
    // The queries start only after all fetches succeeded. An answer of -1 counts as a failed
    // query.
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
    // Declared before the relay and so destroyed after it, since the relay holds a pointer to the
    // writer.
    CRecordingWriter writer;
    CRelay relay;
    if (!writer.Open(szPath, theDeviceAddress) || !relay.Start(theRelayAddress, theDeviceAddress, &writer)) {
        printf("  cannot start the relay\n");
        return false;
    }
    const bool bTimed = TimeExchanges(theRelayAddress, pTimes);
    // The relay stops before the writer closes, as it may add records until then. Close comes
    // first in the return so that it also runs when the timing failed.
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
        // The block ends the client's life before the relay is stopped.
        CTelemetrySocket telemetry;
        static BYTE abFrame[CB_LARGE_IMAGE];
        bFetched = telemetry.Connect(theRelayAddress);
        // Stops at the first failure, so success means the full count of frames, on which the size
        // per frame rests.
        for (int i = 0; bFetched && i < C_RECORDED_FRAMES; ++i)
            bFetched = telemetry.GetLargeImage(abFrame);
    }
    relay.Stop();
    return writer.Close() && bFetched;
}

static std::string Microseconds(double dSeconds, const char* szFormat)
{
    char sz[32];
    snprintf(sz, sizeof sz, szFormat, dSeconds * 1e6);
    return sz;
}

static void PrintTimes(const char* szWhat, const CALL_TIMES& times)
{
    PrintText(szWhat, Microseconds(times.dMedian, "%.1f µs").c_str());
}

static void PrintAdded(const char* szWhat, const CALL_TIMES& direct, const CALL_TIMES& relayed)
{
    // With medians of 50 and 80 µs this reads "+30.0 µs (1.60 × direct)". The ratio's text is cut
    // after four characters, not rounded: 12.39 shows as 12.3.
    const std::string sAdded = Microseconds(relayed.dMedian - direct.dMedian, "%+.1f µs") + " (" +
                               std::to_string(relayed.dMedian / direct.dMedian).substr(0, 4) + " × direct)";
    PrintText(szWhat, sAdded.c_str());
}

bool CompareRelayWithDirectFetch()
{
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
    // Against the simulated device (its moving scene), not the canned peer: the relay's cost
    // beside the same device's direct answer.
    PrintTimes("relay: camera fetch straight to the simulated device (median)", direct.frame);
    PrintTimes("relay: camera fetch through the recording relay (median)", relayed.frame);
    PrintAdded("relay: added to a camera fetch", direct.frame, relayed.frame);
    PrintTimes("relay: value query straight to the simulated device (median)", direct.value);
    PrintTimes("relay: value query through the recording relay (median)", relayed.value);
    PrintAdded("relay: added to a value query", direct.value, relayed.value);
    // Counts the replies alone, each a length prefix and an image.
    const unsigned long long cbRaw =
        static_cast<unsigned long long>(C_RECORDED_FRAMES) * (CB_REPLY_LENGTH + CB_LARGE_IMAGE);
    char szSize[96];
    snprintf(szSize, sizeof szSize, "%llu bytes, %.0f a frame, %.1f %% of the bytes received", frames.Size(),
             static_cast<double>(frames.Size()) / C_RECORDED_FRAMES,
             100.0 * static_cast<double>(frames.Size()) / static_cast<double>(cbRaw));
    PrintText("relay: recording of 1000 camera fetches", szSize);
    return true;
}
