#include "listener/listener.h"

#include <cstring>

// Windows Sockets 2's SOMAXCONN: as long a queue of waiting clients as the system allows (both
// systems cut a larger backlog down to their own limit); version 1.1's value, 5, leaves clients
// that arrive together waiting for retries of their connects.
static const int BACKLOG_SYSTEM_MAX = 0x7FFFFFFF;
// How often a sender waiting for a peer that reads nothing looks at its stop flag.
static const int MS_SEND_POLL = 50;

CListener::CListener() : m_hSocket(INVALID_SOCKET)
{
}

CListener::~CListener()
{
    Close();
}

bool CListener::Listen(const BYTE* pbAddress, unsigned short nPort)
{
    Close();
    if (!StartServerSockets())
        return false;
    m_hSocket = socket(AF_INET, SOCK_STREAM, 0);
    if (m_hSocket == INVALID_SOCKET)
        return false;
    // Tests and restarts bind the same address again while old connections linger.
    const int nReuse = 1;
    setsockopt(m_hSocket, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&nReuse), sizeof nReuse);
    sockaddr_in addr;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(nPort);
    memcpy(&addr.sin_addr, pbAddress, 4);
    if (bind(m_hSocket, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == SOCKET_ERROR ||
        listen(m_hSocket, BACKLOG_SYSTEM_MAX) == SOCKET_ERROR) {
        Close();
        return false;
    }
    return true;
}

SOCKET CListener::Accept(int msTimeout)
{
    if (m_hSocket == INVALID_SOCKET || !WaitReadable(m_hSocket, msTimeout))
        return INVALID_SOCKET;
    const SOCKET hClient = accept(m_hSocket, NULL, NULL);
    if (hClient == INVALID_SOCKET)
        return INVALID_SOCKET;
    u_long ulBlocking = 0;
    ioctlsocket(hClient, FIONBIO, &ulBlocking);
    // A reply split over two sends would otherwise wait for the client's delayed acknowledgement.
    const int nNoDelay = 1;
    setsockopt(hClient, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&nNoDelay), sizeof nNoDelay);
    return hClient;
}

void CListener::Close()
{
    if (m_hSocket == INVALID_SOCKET)
        return;
    closesocket(m_hSocket);
    m_hSocket = INVALID_SOCKET;
}

bool CListener::IsOpen() const
{
    return m_hSocket != INVALID_SOCKET;
}

bool SendAll(SOCKET hSocket, const void* pb, int cb)
{
    const char* pch = static_cast<const char*>(pb);
    while (cb > 0) {
        const int n = send(hSocket, pch, cb, 0);
        if (n <= 0)
            return false;
        pch += n;
        cb -= n;
    }
    return true;
}

bool SendToClient(SOCKET hClient, const void* pb, int cb, const std::atomic<bool>* pbStop, int msStallMax,
                  bool* pbStalled)
{
    const char* pch = static_cast<const char*>(pb);
    int msStalled = 0;
    while (cb > 0) {
        const int n = send(hClient, pch, cb, 0);
        if (n > 0) {
            pch += n;
            cb -= n;
            msStalled = 0;
        } else if (n == 0 || WSAGetLastError() != WSAEWOULDBLOCK || *pbStop) {
            return false;
        } else if (msStallMax > 0 && msStalled >= msStallMax) {
            if (pbStalled != nullptr)
                *pbStalled = true;
            return false;
        } else if (!WaitWritable(hClient, MS_SEND_POLL)) {
            msStalled += MS_SEND_POLL;
        }
    }
    return true;
}

int ReceiveSome(SOCKET hSocket, void* pb, int cb, int msTimeout)
{
    if (!WaitReadable(hSocket, msTimeout))
        return -1;
    const int n = recv(hSocket, static_cast<char*>(pb), cb, 0);
    return n < 0 ? -1 : n;
}

bool ReceiveAll(SOCKET hSocket, void* pb, int cb, int msTimeout)
{
    char* pch = static_cast<char*>(pb);
    while (cb > 0) {
        const int n = ReceiveSome(hSocket, pch, cb, msTimeout);
        if (n <= 0)
            return false;
        pch += n;
        cb -= n;
    }
    return true;
}

void CloseClient(SOCKET hSocket)
{
    shutdown(hSocket, SD_SEND);
    closesocket(hSocket);
}
