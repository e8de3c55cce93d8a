/*
 * Times KEVU_GetLargeImage against a simulated device on loopback, then the same request and reply
 * on a plain socket with the same device. CompareFetchWithBareExchange sets the order: write the
 * still picture, start the device, time the library, time the socket, stop the device, print. Each
 * measurement opens and closes its own connection. A missed target is only printed; the result is
 * false just when something could not be started or measured.
 */
#include "bench/fetch_comparison.h"

#include "bench/call_times.h"

#include "VBKEVU/VBKEVU.h"
#include "kevuh25.h"
#include "simulator/device.h"
#include "simulator/picture.h"
#include "tests/memory_dc.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

// A fixed loopback address of the benchmarks' own: the device's ports are fixed.
static const BYTE theDeviceAddress[4] = {127, 77, 0, 1};
static const int C_TIMED_CALLS = 400;
// The pause between telemetry tries when the device has nothing ready.
static const DWORD MS_RETRY_PAUSE = 10;
static const double TARGET_AT_MOST = 1.2;

// The device's camera shows one still picture, the scene's first frame, so that every frame costs
// the device the same to encode whichever of the two measurements asks for it.
class CStillPicture {
public:
    // The process number in the name keeps benchmarks that run at the same time apart: process
    // 1234 uses kevu_bench_1234.png.
    CStillPicture()
        : m_strPath((std::filesystem::temp_directory_path() /
                     ("kevu_bench_" + std::to_string(GetCurrentProcessId()) + ".png"))
                        .string())
    {
    }
    ~CStillPicture() { std::remove(m_strPath.c_str()); }
    // A copy's destructor would delete the file while the other object still names it.
    CStillPicture(const CStillPicture&) = delete;
    CStillPicture& operator=(const CStillPicture&) = delete;

    bool Write() const
    {
        CScene scene;
        BYTE abPicture[CB_PICTURE];
        scene.Render(1, abPicture);
        // Three bytes a pixel and rows without padding, hence a stride of CX_PICTURE * 3.
        // stbi_write_png returns 0 on failure.
        return stbi_write_png(m_strPath.c_str(), CX_PICTURE, CY_PICTURE, 3, abPicture, CX_PICTURE * 3) != 0;
    }
    const char* Path() const { return m_strPath.c_str(); }

private:
    std::string m_strPath;
};

static bool SendByte(SOCKET hSocket, BYTE b)
{
    return send(hSocket, reinterpret_cast<const char*>(&b), 1, 0) == 1;
}

// TCP may deliver a reply in pieces, so this goes on until cb bytes are there: of 31700 bytes,
// 1460 may come first and 30240 after. A closed connection (0) or an error (negative) ends it with
// false, and pb may then be partly filled.
static bool ReceiveExact(SOCKET hSocket, BYTE* pb, int cb)
{
    for (int cbGot = 0; cbGot < cb;) {
        const int n = recv(hSocket, reinterpret_cast<char*>(pb + cbGot), cb - cbGot, 0);
        if (n <= 0)
            return false;
        cbGot += n;
    }
    return true;
}

// The frame command and its reply on a blocking socket, asking again after the protocol's pause
// while the device has nothing ready: what the fetch sends and receives, without the library.
static bool ExchangeFrameBytes(SOCKET hSocket, BYTE* pbReply)
{
    for (;;) {
        if (!SendByte(hSocket, TELEMETRY_LARGE_IMAGE) || !ReceiveExact(hSocket, pbReply, CB_REPLY_LENGTH))
            return false;
        // The length comes lowest byte first: D4 7B 00 00 is 0x7BD4, or 31700. Each byte is
        // widened to DWORD before its shift, so that the top one cannot run into the sign bit of
        // an int.
        const DWORD cbPayload = static_cast<DWORD>(pbReply[0]) | static_cast<DWORD>(pbReply[1]) << 8 |
                                static_cast<DWORD>(pbReply[2]) << 16 | static_cast<DWORD>(pbReply[3]) << 24;
        if (cbPayload == CB_LARGE_IMAGE)
            return ReceiveExact(hSocket, pbReply + CB_REPLY_LENGTH, CB_LARGE_IMAGE);
        // A payload of another size is left unread in the stream, so the connection is of no use
        // for a further exchange after this.
        if (cbPayload != 0)
            return false;
        // The pause lies inside the timed call, so a call that finds nothing ready is longer by at
        // least one pause.
        Sleep(MS_RETRY_PAUSE);
    }
}

static bool TimeFetches(CALL_TIMES* pTimes)
{
    CMemoryDc dc(CX_LARGE_IMAGE, CY_LARGE_IMAGE);
    // The memory DC is tested first, so when it fails no connection has been made that would need
    // undoing.
    if (!dc.IsReady() || KEVU_Connect(theDeviceAddress, 0) == 0) {
        printf("  cannot connect to the simulated device\n");
        return false;
    }
    const bool bTimed = TimeCalls([&dc]() { return KEVU_GetLargeImage(dc.Handle()) != 0; }, C_TIMED_CALLS, pTimes);
    KEVU_Disconnect();
    if (!bTimed)
        printf("  a fetch failed\n");
    return bTimed;
}

static bool TimeBareExchanges(CALL_TIMES* pTimes)
{
    WSADATA wsaData;
    // Windows Sockets counts its startups per process. This one is paired with the WSACleanup
    // below, whatever the library does for itself.
    if (WSAStartup(0x0101, &wsaData) != 0) {
        printf("  cannot start Windows Sockets\n");
        return false;
    }
    const SOCKET hSocket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(TELEMETRY_PORT);
    // The four address bytes already stand in network order and are copied as they are; the port
    // number needs htons.
    memcpy(&addr.sin_addr, theDeviceAddress, 4);
    bool bTimed = false;
    if (hSocket != INVALID_SOCKET &&
        connect(hSocket, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != SOCKET_ERROR) {
        // Static, so the large buffer stays off the stack and the lambda can use it without
        // capturing it.
        static BYTE abReply[CB_REPLY_LENGTH + CB_LARGE_IMAGE];
        bTimed = TimeCalls([hSocket]() { return ExchangeFrameBytes(hSocket, abReply); }, C_TIMED_CALLS, pTimes);
    }
    // One message covers a failed socket, connect or exchange, since bTimed turns true only after
    // all three.
    if (!bTimed)
        printf("  the bare exchange failed\n");
    if (hSocket != INVALID_SOCKET)
        closesocket(hSocket);
    WSACleanup();
    return bTimed;
}

bool CompareFetchWithBareExchange()
{
    printf("\nOne camera fetch over loopback, %d calls each (simulated device at %u.%u.%u.%u):\n", C_TIMED_CALLS,
           theDeviceAddress[0], theDeviceAddress[1], theDeviceAddress[2], theDeviceAddress[3]);
    // Declared before the device, and so destroyed after it: the picture's file outlasts the
    // device that shows it.
    const CStillPicture picture;
    CSimulatedDevice device;
    if (!picture.Write() || !device.Start(theDeviceAddress, picture.Path())) {
        printf("  cannot start the simulated device\n");
        return false;
    }
    CALL_TIMES fetch = {}, bare = {};
    const bool bTimed = TimeFetches(&fetch) && TimeBareExchanges(&bare);
    device.Stop();
    if (!bTimed)
        return false;
    printf("  %-40s median %8.1f us   mean %8.1f us\n", "KEVU_GetLargeImage", fetch.dMedian * 1e6, fetch.dMean * 1e6);
    printf("  %-40s median %8.1f us   mean %8.1f us\n", "bare exchange of the same bytes", bare.dMedian * 1e6,
           bare.dMean * 1e6);
    // The target is judged on medians, which a few retry pauses hardly move. If 20 of 400 calls
    // each wait 10 ms, the mean rises by 0.5 ms while the median stays among the calls that did
    // not wait.
    const double dRatio = fetch.dMedian / bare.dMedian;
    printf("  %-40s %7.2f x   target at most %g x: %s\n", "KEVU_GetLargeImage / bare (median)", dRatio,
           TARGET_AT_MOST, dRatio <= TARGET_AT_MOST ? "met" : "NOT MET");
    printf("  %-40s %7.2f x   (both wait %u ms when the device has nothing ready)\n",
           "KEVU_GetLargeImage / bare (mean)", fetch.dMean / bare.dMean, static_cast<unsigned>(MS_RETRY_PAUSE));
    return true;
}
