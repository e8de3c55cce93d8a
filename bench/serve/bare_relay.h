// The least a relay can add to a telemetry fetch: one thread for one program, which hands each
// request to the device on a connection of its own and the reply back, on blocking sockets, with
// nothing between (no turn with others, no fetch shared, one buffer). What kevu serve's front adds
// is measured beside it, on the same machine. It relays the greeting, frame and map requests only.
#pragma once

#include "listener/listener.h"

#include <atomic>
#include <thread>

class CBareRelay {
public:
    CBareRelay();
    ~CBareRelay();
    CBareRelay(const CBareRelay&) = delete;
    CBareRelay& operator=(const CBareRelay&) = delete;

    // Listens at pbAddress's telemetry port for one program, and relays its fetches to the
    // device's telemetry port at pbDevice; false when it cannot listen there.
    bool Start(const BYTE* pbAddress, const BYTE* pbDevice);
    // Ends the relay and its connections.
    void Stop();

private:
    void Serve();

    CListener m_listener;
    BYTE m_abDevice[4];
    std::atomic<bool> m_bStop;
    std::thread m_thread;
};
