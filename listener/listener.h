// The server side of the device's TCP connections, shared by the simulated device and the test
// peer: listen at an IPv4 address, accept one client at a time, and exchange bytes with it.
#pragma once

#include "platform/platform.h"

#include <atomic>

class CListener {
public:
    CListener();
    ~CListener();
    CListener(const CListener&) = delete;
    CListener& operator=(const CListener&) = delete;

    bool Listen(const BYTE* pbAddress, unsigned short nPort);
    // The next client within msTimeout, as a blocking socket with TCP_NODELAY, or INVALID_SOCKET.
    SOCKET Accept(int msTimeout);
    void Close();
    bool IsOpen() const;

private:
    SOCKET m_hSocket;
};

// Sends all of pb; false when the client has gone.
bool SendAll(SOCKET hSocket, const void* pb, int cb);
// Sends all of pb on a non-blocking socket. A peer that reads nothing is waited for in short
// steps, as long as it stays and *pbStop is false, and when msStallMax is not 0, until it has taken
// nothing for that long; false when it has gone, *pbStop became true or it stalled so long (which
// *pbStalled then tells, when given).
bool SendToClient(SOCKET hClient, const void* pb, int cb, const std::atomic<bool>* pbStop, int msStallMax = 0,
                  bool* pbStalled = nullptr);
// Up to cb bytes that arrive within msTimeout: their count, 0 when the client closed, -1 when
// nothing came in time or the connection failed.
int ReceiveSome(SOCKET hSocket, void* pb, int cb, int msTimeout);
// Exactly cb bytes, each piece within msTimeout of the one before; false otherwise.
bool ReceiveAll(SOCKET hSocket, void* pb, int cb, int msTimeout);
// Closes a client connection, letting what was sent reach the client first.
void CloseClient(SOCKET hSocket);
