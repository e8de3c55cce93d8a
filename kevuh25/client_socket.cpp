// The TCP client both channels stand on: Windows Sockets started once, a connect (blocking, or
// within a window under a call control), then non-blocking sends and receives whose waits block on
// the socket within their windows.
#include "kevuh25.h"
#include "kevuh25/link.h"
#include "kevuh25/reply_reader.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

static const char theModuleName[] = "kevuh25";

// Windows Sockets is started once per load, by the first connect that gets that far. Handles of
// the C interface connect from several threads at once, so the flag is taken by one of them:
// 0 not started, 1 started, 2 while a thread is starting it.
static std::atomic<int> theWinsockStarted(0);

static void CleanupWinsock()
{
    WSACleanup();
}

bool StartWinsock()
{
    for (;;) {
        int nState = 0;
        if (theWinsockStarted.compare_exchange_strong(nState, 2)) {
            WSADATA wsaData;
            if (WSAStartup(0x0101, &wsaData) != 0) {
                theWinsockStarted = 0;
                return false;
            }
            atexit(CleanupWinsock);
            theWinsockStarted = 1;
            return true;
        }
        if (nState == 1)
            return true;
        Sleep(0);
    }
}

CHANNEL_FAILURE FailureOfError(int nError)
{
    switch (nError) {
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAESHUTDOWN:
    case WSAENOTCONN:
        return FAILURE_CLOSED;
    case WSAECONNREFUSED:
        return FAILURE_REFUSED;
    case WSAETIMEDOUT:
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
        return FAILURE_UNREACHABLE;
    default:
        return FAILURE_NETWORK;
    }
}

CClientSocket::CClientSocket()
    : m_hSocket(INVALID_SOCKET), m_hAbandoned(INVALID_SOCKET), m_pControl(NULL), m_eFailure(FAILURE_NONE),
      m_dwOwedSince(0), m_msCallTimeout(0), m_dwCallStart(0)
{
}

CClientSocket::~CClientSocket()
{
    Close();
}

CHANNEL_FAILURE CClientSocket::Failure() const
{
    return m_eFailure;
}

bool CClientSocket::Fail(CHANNEL_FAILURE eFailure)
{
    m_eFailure = eFailure;
    return false;
}

void CClientSocket::SetCallTimeout(DWORD msTimeout)
{
    m_msCallTimeout = msTimeout;
}

void CClientSocket::BeginCall()
{
    m_dwCallStart = GetTickCount();
}

void CClientSocket::SetCallControl(const CCallControl* pControl)
{
    m_pControl = pControl;
}

DWORD CClientSocket::MsWriteOff() const
{
    return 2 * m_msCallTimeout > MS_WRITE_OFF_MIN ? 2 * m_msCallTimeout : MS_WRITE_OFF_MIN;
}

bool CClientSocket::IsDebtPastHope() const
{
    return m_eFailure == FAILURE_TIMEOUT && GetTickCount() - m_dwOwedSince >= MsWriteOff();
}

bool CClientSocket::NotCancelled()
{
    return m_pControl == NULL || !m_pControl->IsCancelled() || Fail(FAILURE_CANCELLED);
}

bool CClientSocket::Pause(DWORD msPause)
{
    return PauseUnlessCancelled(m_pControl, msPause) || Fail(FAILURE_CANCELLED);
}

// Ends a connection in order: what was sent still goes out, then the end.
static void EndConnection(SOCKET* phSocket)
{
    if (*phSocket == INVALID_SOCKET)
        return;
    shutdown(*phSocket, SD_SEND);
    shutdown(*phSocket, SD_RECEIVE);
    closesocket(*phSocket);
    *phSocket = INVALID_SOCKET;
}

// Ends a connection with a reset, which the device hears at once, whatever it was still to send.
static void ResetConnection(SOCKET* phSocket)
{
    if (*phSocket == INVALID_SOCKET)
        return;
    linger reset;
    reset.l_onoff = 1;
    reset.l_linger = 0;
    setsockopt(*phSocket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&reset), sizeof reset);
    closesocket(*phSocket);
    *phSocket = INVALID_SOCKET;
}

bool CClientSocket::Connect(const BYTE* pbAddress, unsigned short nPort)
{
    // A connect on an open socket replaces its connection; closing it first keeps the promise
    // that a failed connect leaves the socket closed.
    KEVU_ASSERT(m_hSocket == INVALID_SOCKET);
    EndConnection(&m_hSocket);
    if (!StartWinsock())
        return Fail(FAILURE_STARTUP);

    const SOCKET hSocket = socket(AF_INET, SOCK_STREAM, 0);
    if (hSocket == INVALID_SOCKET)
        return Fail(FAILURE_SOCKET);

    sockaddr_in addr;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(nPort);
    memcpy(&addr.sin_addr, pbAddress, 4);
    // Under a call control the socket is non-blocking from the start, so that the connect ends
    // within a window rather than after the system's tries (21 s on Windows, over 2 minutes on
    // Linux, against an address that drops what is sent to it).
    u_long ulNonBlocking = 1;
    if (m_pControl != NULL)
        ioctlsocket(hSocket, FIONBIO, &ulNonBlocking);
    if (connect(hSocket, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == SOCKET_ERROR) {
        int nError = WSAGetLastError();
        CReceiveWindow window(*this);
        // A connect that no answer ended within the window is one that cannot reach the device.
        if (m_pControl != NULL && nError == WSAEWOULDBLOCK && !window.WaitConnected(hSocket, &nError)) {
            closesocket(hSocket);
            return Fail(window.Failure() == FAILURE_CANCELLED ? FAILURE_CANCELLED : FAILURE_UNREACHABLE);
        }
        if (nError != 0) {
            closesocket(hSocket);
            return Fail(FailureOfError(nError));
        }
    }

    ioctlsocket(hSocket, FIONBIO, &ulNonBlocking);
    m_hSocket = hSocket;
    // The link is back: a connection abandoned across the outage is let go of now, where the
    // device hears it.
    ResetConnection(&m_hAbandoned);
    return true;
}

void CClientSocket::Close()
{
    EndConnection(&m_hSocket);
    EndConnection(&m_hAbandoned);
}

void CClientSocket::Abandon()
{
    if (m_hSocket == INVALID_SOCKET)
        return;
    ResetConnection(&m_hAbandoned);
    m_hAbandoned = m_hSocket;
    m_hSocket = INVALID_SOCKET;
}

bool CClientSocket::IsOverdue(bool bOwed)
{
    const DWORD msOverdue = 2 * m_msCallTimeout > MS_OVERDUE_MIN ? 2 * m_msCallTimeout : MS_OVERDUE_MIN;
    if (!bOwed || m_hSocket == INVALID_SOCKET || GetTickCount() - m_dwOwedSince < msOverdue)
        return false;
    char ch;
    return recv(m_hSocket, &ch, 1, MSG_PEEK) != 1;
}

bool CClientSocket::IsPeerGone()
{
    if (m_hSocket == INVALID_SOCKET)
        return true;
    char ch;
    const int n = recv(m_hSocket, &ch, 1, MSG_PEEK);
    return n == 0 || (n == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK);
}

bool CClientSocket::IsOpen() const
{
    return m_hSocket != INVALID_SOCKET;
}

void CClientSocket::Purge()
{
    KEVU_ASSERT(m_hSocket != INVALID_SOCKET);
    // Only what has arrived by now is thrown away: a device that keeps sending cannot hold the
    // purge, and what arrives meanwhile waits for the next one.
    u_long cbWaiting = 0;
    if (ioctlsocket(m_hSocket, FIONREAD, &cbWaiting) == SOCKET_ERROR)
        return;
    char achDiscard[CB_PURGE_BLOCK];
    while (cbWaiting > 0) {
        const int n = recv(m_hSocket, achDiscard, cbWaiting < sizeof achDiscard ? static_cast<int>(cbWaiting) : CB_PURGE_BLOCK, 0);
        if (n <= 0)
            return;
        cbWaiting -= static_cast<u_long>(n);
    }
}

bool CClientSocket::Send(const void* pb, int cb)
{
    KEVU_ASSERT(m_hSocket != INVALID_SOCKET);
    // A send the socket takes only in part, or that would block, is finished here within a
    // window as long as a receive's, rather than reported as success with bytes lost.
    const char* pch = static_cast<const char*>(pb);
    CReceiveWindow window(*this);
    int cbSent = 0;
    while (cbSent < cb) {
        const int n = send(m_hSocket, pch + cbSent, cb - cbSent, 0);
        if (n > 0) {
            cbSent += n;
            continue;
        }
        if (n == 0)
            return Fail(FAILURE_NETWORK);
        const int nError = WSAGetLastError();
        if (nError != WSAEWOULDBLOCK)
            return Fail(FailureOfError(nError));
        if (!window.Wait(m_hSocket, true))
            return Fail(window.Failure());
    }
    return true;
}

bool CClientSocket::SendByte(BYTE b)
{
    return Send(&b, 1);
}

bool CClientSocket::SendString(const char* sz)
{
    return Send(sz, static_cast<int>(strlen(sz)) + 1);
}

bool CClientSocket::MayTryAgain(int n, CReceiveWindow* pWindow)
{
    if (n == 0)
        return Fail(FAILURE_CLOSED);
    KEVU_ASSERT(n == SOCKET_ERROR);
    const int nError = WSAGetLastError();
    if (nError != WSAEWOULDBLOCK)
        return Fail(FailureOfError(nError));
    if (!pWindow->Wait(m_hSocket, false))
        return Fail(pWindow->Failure());
    return true;
}

bool CClientSocket::ReceiveAtLeast(char* pch, int* pcbGot, int cbAtLeast, int cbReply, CReceiveWindow* pWindow)
{
    while (*pcbGot < cbAtLeast) {
        const int n = recv(m_hSocket, pch + *pcbGot, cbReply - *pcbGot, 0);
        if (n > 0) {
            KEVU_ASSERT(n <= cbReply - *pcbGot);
            *pcbGot += n;
        } else if (!MayTryAgain(n, pWindow)) {
            return false;
        }
    }
    return true;
}

bool CClientSocket::ReceiveExactWithin(void* pb, int cbReply, CReceiveWindow* pWindow)
{
    KEVU_ASSERT(m_hSocket != INVALID_SOCKET);
    int cbGot = 0;
    return ReceiveAtLeast(static_cast<char*>(pb), &cbGot, cbReply, cbReply, pWindow);
}

bool CClientSocket::ReceiveExact(void* pb, int cbReply)
{
    CReceiveWindow window(*this);
    return ReceiveExactWithin(pb, cbReply, &window);
}

bool CClientSocket::ReceiveString(char* sz, int cch)
{
    KEVU_ASSERT(m_hSocket != INVALID_SOCKET);
    CReplyReader reader(this);
    return reader.ReadString(sz, cch, NULL);
}
