// One of the simulated device's servers: it listens at its port and serves one client at a time on
// a thread of its own; the next client is accepted when the one before has left. A client that
// sends no request the device knows, or reads none of its replies, for the server's idle time is
// dropped, so that a stuck program cannot keep every other one out; with no idle time set, a client
// holds the server until it leaves, as it holds a real device.
#pragma once

#include "listener/listener.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

class CDeviceState;

// A client's connection as the server holds it.
struct CLIENT_LINK {
    SOCKET hClient;
    // True when the server is stopping.
    const std::atomic<bool>* pbStop;
    // The idle time in milliseconds, 0 for none.
    int msIdle;
    std::chrono::steady_clock::time_point tLastRequest;
    // Set when the client was dropped for its idle time.
    bool bIdle;
};

// Serves one connected client until it leaves, it is idle too long or the server stops.
typedef void (*PFNSERVECLIENT)(CLIENT_LINK* pLink, CDeviceState* pState);
// Where a server says what it did of its own accord (dropping an idle client).
typedef void (*PFNDEVICELOG)(const std::string& sLine);

class CDeviceServer {
public:
    CDeviceServer();
    ~CDeviceServer();
    CDeviceServer(const CDeviceServer&) = delete;
    CDeviceServer& operator=(const CDeviceServer&) = delete;

    // The idle time for the clients of the next Start (0: none), and where a dropped one is told of.
    void SetIdleLimit(int msIdle, PFNDEVICELOG pfnLog);
    // False when the port cannot be listened on at that address.
    bool Start(const BYTE* pbAddress, unsigned short nPort, PFNSERVECLIENT pfnServe, CDeviceState* pState);
    // Ends the client's connection and waits for the thread.
    void Stop();

private:
    void Run();

    CListener m_listener;
    unsigned short m_nPort;
    PFNSERVECLIENT m_pfnServe;
    CDeviceState* m_pState;
    int m_msIdle;
    PFNDEVICELOG m_pfnLog;
    std::atomic<bool> m_bStop;
    std::thread m_thread;
};

// A link for a client of a server without an idle time.
CLIENT_LINK LinkOf(SOCKET hClient, const std::atomic<bool>* pbStop, int msIdle = 0);
// What the client sends, waited for in short steps so that the server can stop: the count of bytes
// received (at most cb), or 0 when the client has gone, has been idle too long or the server is
// stopping.
int ReceiveFromClient(CLIENT_LINK* pLink, void* pb, int cb);
// The client has made a request the device knows: its idle time begins again.
void NoteRequest(CLIENT_LINK* pLink);
// Sends all of pb; false when the client has gone, has read nothing for the idle time or the server
// is stopping.
bool SendToLink(CLIENT_LINK* pLink, const void* pb, int cb);
