// The floor of every exchange: a device that answers each request with one prebuilt reply in one
// send, on sockets with TCP_NODELAY, and does nothing else. Its telemetry server (port 21001)
// knows the greeting, the camera frame and the colour-detection map; its Rcode server (port 21002)
// answers every command with the echo and value of the query for BENCH_VARIABLE. Each client is
// served on a thread of its own until it closes, so that the library and the bare client can
// take turns on connections of their own.
#pragma once

#include "platform/platform.h"
#include "listener/listener.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

// The variable whose value query the peer answers, and its value; the Rcode channel's connect
// asks for the same, and accepts the value.
extern const char BENCH_VARIABLE[];
extern const char BENCH_VARIABLE_VALUE[];

class CCannedPeer {
public:
    CCannedPeer();
    ~CCannedPeer();
    CCannedPeer(const CCannedPeer&) = delete;
    CCannedPeer& operator=(const CCannedPeer&) = delete;

    // Listens at the 4-byte address; pbFrame (31700 bytes) and pbMap (6336 bytes) are the payloads.
    bool Start(const BYTE* pbAddress, const BYTE* pbFrame, const BYTE* pbMap);
    // Stops accepting and waits for the clients' threads, which end as their clients close.
    void Stop();

private:
    void Accept(CListener* pListener, bool bTelemetry);
    void ServeTelemetry(SOCKET hClient);
    void ServeRcode(SOCKET hClient);

    std::vector<BYTE> m_vbGreeting, m_vbFrameReply, m_vbMapReply, m_vbValueReply;
    CListener m_telemetryListener, m_rcodeListener;
    std::atomic<bool> m_bStop;
    std::vector<std::thread> m_vAcceptThreads;
    std::mutex m_lockClientThreads;
    std::vector<std::thread> m_vClientThreads;
};
