/*
 * Answers a client's telemetry and Rcode connections from a scripted run. StartLoopbackDevice must
 * succeed first; it leaves one detached thread per port in Serve. PlayRun then publishes a run
 * under the lock, and Serve takes its own shared reference to it for each accepted connection.
 * WaitUntilServed withdraws the run and watches that reference count fall, which is how the caller
 * learns that both threads are done with it.
 */
#include "fuzz/loopback_device.h"

#include "kevuh25.h"
#include "listener/listener.h"
#include "tests/test_address.h"

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

namespace {

// A client that stays silent this long has gone: every run ends by disconnecting.
const int MS_IDLE = 10000;
// Running out only makes Serve call Accept again, so this limits no run.
const int MS_ACCEPT = 1000;
// How long the servers may take to see a run's connections closed.
const int MS_SERVED = 5000;

// The servers' state lives as long as the process: their threads are never stopped, and the
// process may end while they serve.
struct DeviceServers {
    CListener telemetry;
    CListener rcode;
    std::mutex lock;
    // Null between runs; read and replaced only under lock, since the server threads and the run's
    // caller share it.
    std::shared_ptr<CDeviceRun> pRun;
};

DeviceServers& Servers()
{
    static DeviceServers* thepServers = new DeviceServers;
    return *thepServers;
}

std::shared_ptr<CDeviceRun> CurrentRun()
{
    std::lock_guard<std::mutex> lock(Servers().lock);
    return Servers().pRun;
}

// Sends the answer and tells whether the connection goes on.
bool Answer(SOCKET hClient, const std::string& sReply, size_t* pcbSent, bool bClose)
{
    if (!sReply.empty() && !SendAll(hClient, sReply.data(), static_cast<int>(sReply.size())))
        return false;
    *pcbSent += sReply.size();
    return !bClose;
}

// With a budget of 100 and 30 bytes sent, 70 are left. The subtraction is unsigned, so cbSent must
// not exceed cbBudget: each reply has to fit the amount passed for it.
size_t BudgetLeft(size_t cbBudget, size_t cbSent)
{
    return cbBudget == NO_BUDGET ? NO_BUDGET : cbBudget - cbSent;
}

// One-byte requests, and the two-byte array read.
void ServeTelemetry(SOCKET hClient, CDeviceRun& run)
{
    const size_t cbBudget = run.Script().cbTelemetryBudget;
    size_t cbSent = 0;
    for (;;) {
        BYTE bCommand;
        BYTE bArray = 0;
        // The second read happens only for TELEMETRY_ARRAY; other commands leave bArray 0.
        if (ReceiveSome(hClient, &bCommand, 1, MS_IDLE) != 1 ||
            (bCommand == TELEMETRY_ARRAY && ReceiveSome(hClient, &bArray, 1, MS_IDLE) != 1))
            return;
        bool bClose = false;
        const size_t cbLeft = BudgetLeft(cbBudget, cbSent);
        const std::string sReply = bCommand == TELEMETRY_HELLO ? run.Greeting(cbLeft, &bClose)
                                                               : run.TelemetryReply(bCommand, bArray, cbLeft, &bClose);
        if (!Answer(hClient, sReply, &cbSent, bClose))
            return;
    }
}

// NUL-terminated commands, answered one by one.
void ServeRcode(SOCKET hClient, CDeviceRun& run)
{
    const size_t cbBudget = run.Script().cbRcodeBudget;
    size_t cbSent = 0;
    std::string sPending;
    for (;;) {
        size_t ibNul;
        // TCP keeps no command boundaries: after "a\0b\0c" arrives, a and b are served without
        // another receive, and c waits in sPending for its NUL.
        while ((ibNul = sPending.find('\0')) == std::string::npos) {
            char ach[4096];
            const int cb = ReceiveSome(hClient, ach, sizeof ach, MS_IDLE);
            if (cb <= 0)
                return;
            sPending.append(ach, static_cast<size_t>(cb));
        }
        const std::string sRequest = sPending.substr(0, ibNul);
        sPending.erase(0, ibNul + 1);
        // A definition gets no reply, so it uses none of the budget.
        if (IsDefinitionCommand(sRequest))
            continue;
        bool bClose = false;
        const std::string sReply = run.RcodeReply(sRequest, BudgetLeft(cbBudget, cbSent), &bClose);
        if (!Answer(hClient, sReply, &cbSent, bClose))
            return;
    }
}

void Serve(CListener* pListener, unsigned short nPort)
{
    for (;;) {
        const SOCKET hClient = pListener->Accept(MS_ACCEPT);
        if (hClient == INVALID_SOCKET)
            continue;
        // This copy lives until the end of the loop body, past CloseClient, so the count
        // WaitUntilServed reads drops only once the socket is closed.
        const std::shared_ptr<CDeviceRun> pRun = CurrentRun();
        if (pRun != nullptr) {
            if (nPort == TELEMETRY_PORT)
                ServeTelemetry(hClient, *pRun);
            else
                ServeRcode(hClient, *pRun);
        }
        CloseClient(hClient);
    }
}

} // namespace

bool StartLoopbackDevice()
{
    // Both listen before the first run connects.
    DeviceServers& servers = Servers();
    if (!servers.telemetry.Listen(TestAddress(), TELEMETRY_PORT) || !servers.rcode.Listen(TestAddress(), RCODE_PORT))
        return false;
    std::thread(Serve, &servers.telemetry, TELEMETRY_PORT).detach();
    std::thread(Serve, &servers.rcode, RCODE_PORT).detach();
    return true;
}

void PlayRun(const std::shared_ptr<CDeviceRun>& pRun)
{
    std::lock_guard<std::mutex> lock(Servers().lock);
    Servers().pRun = pRun;
}

bool WaitUntilServed(std::shared_ptr<CDeviceRun>* ppRun)
{
    PlayRun(nullptr);
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(MS_SERVED);
    // The caller must hold the sole other reference, or this runs into the time limit. On false,
    // *ppRun keeps the run.
    while (ppRun->use_count() > 1) {
        if (std::chrono::steady_clock::now() > tEnd)
            return false;
        std::this_thread::yield();
    }
    ppRun->reset();
    return true;
}
