// How long kevusim --replay takes to start on a recording whose program sent many Rcode commands
// at once: each recording holds one Rcode connection, its commands packed into records as large
// as a record may be, then the device's replies (each command's echo and "OK") packed alike. The
// figure is the time to load the replay (the pass that checks the file and counts what it holds),
// beside the floor of reading the same records alone; both grow with the file, at a steady ratio.
//
//     bench_replay_start
#include "recording/reader.h"
#include "recording/writer.h"
#include "simulator/replay.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

// Where the recording says its robot was; nothing is served.
static const BYTE theRobotAddress[4] = {192, 168, 0, 10};
static const int acCommands[] = {16000, 64000};

typedef std::chrono::steady_clock CLOCK;

// Adds the bytes as data records of the stream, each as large as a record may be.
static void AddPacked(CRecordingWriter* pWriter, DIRECTION direction, const std::string& sBytes)
{
    for (size_t ib = 0; ib < sBytes.size(); ib += CB_RECORD_MAX) {
        const size_t cb = sBytes.size() - ib < static_cast<size_t>(CB_RECORD_MAX) ? sBytes.size() - ib : CB_RECORD_MAX;
        pWriter->Add(RECORD_DATA, CHANNEL_RCODE, direction, reinterpret_cast<const BYTE*>(sBytes.data()) + ib,
                     static_cast<int>(cb));
    }
}

static bool WriteRecording(const char* szPath, int cCommands)
{
    CRecordingWriter writer;
    if (!writer.Open(szPath, theRobotAddress))
        return false;
    std::string sCommands, sReplies;
    for (int i = 0; i < cCommands; ++i) {
        const std::string sText = "SET v" + std::to_string(i % 1000) + " 1";
        sCommands += sText + '\0';
        sReplies += sText + "\r\n" + '\0' + "OK\r\n" + '\0';
    }
    writer.Add(RECORD_OPEN, CHANNEL_RCODE, TO_DEVICE);
    AddPacked(&writer, TO_DEVICE, sCommands);
    AddPacked(&writer, FROM_DEVICE, sReplies);
    writer.Add(RECORD_CLOSE, CHANNEL_RCODE, TO_DEVICE);
    return writer.Close();
}

static double SecondsSince(CLOCK::time_point tStart)
{
    return std::chrono::duration<double>(CLOCK::now() - tStart).count();
}

// The floor: every record read and decoded, nothing cut.
static double SecondsToRead(const char* szPath)
{
    const CLOCK::time_point tStart = CLOCK::now();
    CRecordingReader reader;
    RECORD_ENTRY entry;
    if (reader.Open(szPath))
        while (reader.Next(&entry)) {
        }
    return SecondsSince(tStart);
}

static void Quiet(const std::string&)
{
}

int main()
{
    bool bDone = true;
    for (const int cCommands : acCommands) {
        char szPath[] = "/tmp/bench_replay_start_XXXXXX";
        const int fd = mkstemp(szPath);
        if (fd < 0)
            return 1;
        close(fd);
        if (!WriteRecording(szPath, cCommands)) {
            std::fprintf(stderr, "bench_replay_start: cannot write %s\n", szPath);
            return 1;
        }
        std::ifstream file(szPath, std::ios::binary | std::ios::ate);
        const double dKilobytes = static_cast<double>(file.tellg()) / 1024;
        const double dRead = SecondsToRead(szPath);
        const CLOCK::time_point tStart = CLOCK::now();
        std::string sError;
        const std::unique_ptr<CReplay> pReplay = LoadReplay(szPath, REPLAY_OPTIONS{false, false}, Quiet, &sError);
        const double dLoad = SecondsSince(tStart);
        std::remove(szPath);
        bDone = bDone && pReplay != nullptr;
        std::printf("kevusim --replay start, %d Rcode commands sent at once (a %.0f KB recording): %.3f s, beside "
                    "%.3f s to read its records (%.1f times)\n",
                    cCommands, dKilobytes, dLoad, dRead, dLoad / dRead);
    }
    return bDone ? 0 : 1;
}
