// One of the simulated device's servers: it listens at its port and serves one client at a time on
// a thread of its own; the next client is accepted when the one before has left. A client that says
// nothing holds the server until it leaves, as it holds a real device: there is no idle time-out,
// since a program may keep its channel open for a long while between requests.
#pragma once

#include "server/listener.h"

#include <atomic>
#include <thread>

class CDeviceState;

// Serves one connected client until it leaves or *pbStop becomes true.
typedef void (*PFNSERVECLIENT)(SOCKET hClient, CDeviceState* pState, const std::atomic<bool>* pbStop);

class CDeviceServer {
public:
    CDeviceServer();
    ~CDeviceServer();
    CDeviceServer(const CDeviceServer&) = delete;
    CDeviceServer& operator=(const CDeviceServer&) = delete;

    // False when the port cannot be listened on at that address.
    bool Start(const BYTE* pbAddress, unsigned short nPort, PFNSERVECLIENT pfnServe, CDeviceState* pState);
    // Ends the client's connection and waits for the thread.
    void Stop();

private:
    void Run();

    CListener m_listener;
    PFNSERVECLIENT m_pfnServe;
    CDeviceState* m_pState;
    std::atomic<bool> m_bStop;
    std::thread m_thread;
};

// What the client sends, waited for in short steps so that the server can stop: the count of bytes
// received (at most cb), or 0 when the client has gone or the server is stopping.
int ReceiveFromClient(SOCKET hClient, void* pb, int cb, const std::atomic<bool>* pbStop);
