#include "bench/waiting.h"

#include "bench/process_time.h"
#include "bench/report.h"
#include "kevuh25.h"
#include "listener/listener.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

// A loopback address of the benchmark's own, beside the canned peer's (tests/addresses.txt).
static const BYTE theSilentAddress[4] = {127, 196, 0, 2};
static const int C_WAITING_CALLS = 3;
static const double WAITING_SHARE_AT_MOST = 0.02;

bool MeasureWaiting()
{
    // A telemetry server that greets and then answers nothing.
    CListener listener;
    if (!listener.Listen(theSilentAddress, TELEMETRY_PORT)) {
        printf("cannot start the silent device\n");
        return false;
    }
    std::atomic<bool> bStop(false);
    std::thread server([&] {
        const SOCKET hClient = listener.Accept(5000);
        BYTE bHello;
        static const BYTE abGreeting[CB_GREETING] = {'N', 'i', 'm', 'b', 'r', 'e', 'l', 0, 2, 51, 0, 0};
        if (hClient == INVALID_SOCKET || !ReceiveAll(hClient, &bHello, 1, 5000) || !SendAll(hClient, abGreeting, CB_GREETING))
            return;
        BYTE ab[64];
        // Whatever arrives is dropped unanswered; bStop is looked at again after each receive.
        while (!bStop && ReceiveSome(hClient, ab, sizeof ab, 100) != 0) {
        }
        CloseClient(hClient);
    });
    bool bTimed = false;
    double dShare = 0;
    {
        // The inner scope destroys this socket before the server thread is told to stop.
        CTelemetrySocket telemetry;
        static BYTE abFrame[CB_LARGE_IMAGE];
        if (telemetry.Connect(theSilentAddress)) {
            const auto tStart = std::chrono::steady_clock::now();
            const double sStart = ProcessSeconds();
            for (int i = 0; i < C_WAITING_CALLS; ++i)
                telemetry.GetLargeImage(abFrame);
            const double sWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
            // For example, 0.03 s of processor time over 3 s of wall time gives 0.01, printed as
            // 1.00 %.
            dShare = (ProcessSeconds() - sStart) / sWall;
            bTimed = true;
        }
    }
    bStop = true;
    // Joined on both outcomes, since destroying a joinable thread terminates the program.
    server.join();
    if (!bTimed) {
        printf("the library cannot connect to the silent device\n");
        return false;
    }
    char szShare[64];
    snprintf(szShare, sizeof szShare, "%.2f %% (target ≤ %g %%: %s)", 100 * dShare, 100 * WAITING_SHARE_AT_MOST,
             dShare <= WAITING_SHARE_AT_MOST ? "met" : "NOT MET");
    PrintText("a frame fetch waiting on a silent device: processor time ÷ wall time", szShare);
    // A missed target changes only the printed text, not the result.
    return true;
}
