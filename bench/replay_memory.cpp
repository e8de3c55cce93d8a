// What kevusim --replay holds while it plays a large recording: a recording of incompressible
// camera frames (256 MB unless told otherwise) is written, replayed by the simulated device in this
// process, and fetched from through kevu.h; the figure is how much the process's resident memory
// grew from before the replay was loaded to after the frames were served, beside the file's size.
//
//     bench_replay_memory [MEGABYTES]
#include "kevu/kevu.h"
#include "kevuh25.h"
#include "recording/writer.h"
#include "simulator/device.h"
#include "simulator/replay.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

// A loopback address of the benchmark's own (tests/addresses.txt).
static const BYTE theDeviceAddress[4] = {127, 196, 1, 9};
static const int C_FRAMES_FETCHED = 200;

// The process's resident memory now, in kB, as the system counts it.
static long ResidentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string sLine;
    while (std::getline(status, sLine))
        if (sLine.compare(0, 6, "VmRSS:") == 0)
            return std::strtol(sLine.c_str() + 6, nullptr, 10);
    return -1;
}

// A recording of one telemetry connection: the greeting, then frames of random bytes behind the
// magic word, which nothing compresses, until the file has about cbFile bytes.
static bool WriteRecording(const char* szPath, long long cbFile)
{
    CRecordingWriter writer;
    if (!writer.Open(szPath, theDeviceAddress))
        return false;
    std::mt19937 random(7);
    const BYTE abGreeting[CB_GREETING] = {'N', 'i', 'm', 'b', 'r', 'e', 'l', 0, 2, 60, 1, 0};
    const BYTE bHello = TELEMETRY_HELLO, bFrame = TELEMETRY_LARGE_IMAGE;
    writer.Add(RECORD_OPEN, CHANNEL_TELEMETRY, TO_DEVICE);
    writer.Add(RECORD_DATA, CHANNEL_TELEMETRY, TO_DEVICE, &bHello, 1);
    writer.Add(RECORD_DATA, CHANNEL_TELEMETRY, FROM_DEVICE, abGreeting, CB_GREETING);
    std::vector<BYTE> vbReply(CB_REPLY_LENGTH + CB_LARGE_IMAGE);
    const long long cFrames = cbFile / static_cast<long long>(vbReply.size());
    for (long long i = 0; i < cFrames; ++i) {
        for (size_t k = 0; k < vbReply.size(); ++k)
            vbReply[k] = static_cast<BYTE>(random());
        const DWORD dwLength = CB_LARGE_IMAGE;
        for (int k = 0; k < CB_REPLY_LENGTH; ++k)
            vbReply[static_cast<size_t>(k)] = static_cast<BYTE>(dwLength >> (8 * k));
        const BYTE abMagic[4] = {0x10, 0x00, 0x01, 0x05};
        std::copy(abMagic, abMagic + 4, vbReply.begin() + CB_REPLY_LENGTH);
        writer.Add(RECORD_DATA, CHANNEL_TELEMETRY, TO_DEVICE, &bFrame, 1);
        writer.Add(RECORD_DATA, CHANNEL_TELEMETRY, FROM_DEVICE, vbReply.data(), static_cast<int>(vbReply.size()));
        // Not all at once in the writer's queue.
        while (writer.Written() < 2 * i)
            usleep(100);
    }
    return writer.Close();
}

static void Quiet(const std::string&)
{
}

int main(int argc, char** argv)
{
    const long long cMegabytes = argc > 1 ? std::atoll(argv[1]) : 256;
    char szPath[] = "/tmp/bench_replay_XXXXXX";
    const int fd = mkstemp(szPath);
    if (fd < 0)
        return 1;
    close(fd);
    if (!WriteRecording(szPath, cMegabytes * 1024 * 1024)) {
        std::fprintf(stderr, "bench_replay_memory: cannot write %s\n", szPath);
        return 1;
    }
    std::ifstream file(szPath, std::ios::binary | std::ios::ate);
    const double dFileMegabytes = static_cast<double>(file.tellg()) / (1024 * 1024);
    const long kbBefore = ResidentKilobytes();
    std::string sError;
    std::unique_ptr<CReplay> pReplay = LoadReplay(szPath, REPLAY_OPTIONS{false, false}, Quiet, &sError);
    CSimulatedDevice device;
    kevu_device* pDevice = nullptr;
    int cFetched = 0;
    if (pReplay != nullptr && device.Start(theDeviceAddress, nullptr, pReplay.get()) &&
        kevu_open_bytes(theDeviceAddress, 0, &pDevice, nullptr) == KEVU_OK) {
        std::vector<unsigned char> vbPixels(KEVU_FRAME_BYTES);
        for (int i = 0; i < C_FRAMES_FETCHED; ++i)
            cFetched += kevu_frame(pDevice, vbPixels.data(), KEVU_LAYOUT_RGB) == KEVU_OK ? 1 : 0;
    }
    const long kbAfter = ResidentKilobytes();
    kevu_close(pDevice);
    device.Stop();
    std::remove(szPath);
    std::printf("kevusim --replay of a %.0f MB recording, %d frames served: resident memory grew by %.1f MB\n",
                dFileMegabytes, cFetched, static_cast<double>(kbAfter - kbBefore) / 1024);
    return cFetched == C_FRAMES_FETCHED ? 0 : 1;
}
