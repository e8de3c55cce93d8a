#include "simulator/device_server.h"

#include "protocol/protocol.h"

#include <cstdio>

// How often a waiting server looks at its stop flag.
static const int MS_POLL = 50;

typedef std::chrono::steady_clock CLOCK;

CDeviceServer::CDeviceServer()
    : m_nPort(0), m_pfnServe(nullptr), m_pState(nullptr), m_msIdle(0), m_pfnLog(nullptr), m_bStop(false)
{
}

CDeviceServer::~CDeviceServer()
{
    Stop();
}

void CDeviceServer::SetIdleLimit(int msIdle, PFNDEVICELOG pfnLog)
{
    m_msIdle = msIdle;
    m_pfnLog = pfnLog;
}

bool CDeviceServer::Start(const BYTE* pbAddress, unsigned short nPort, PFNSERVECLIENT pfnServe, CDeviceState* pState)
{
    Stop();
    if (!m_listener.Listen(pbAddress, nPort))
        return false;
    m_nPort = nPort;
    m_pfnServe = pfnServe;
    m_pState = pState;
    m_bStop = false;
    m_thread = std::thread(&CDeviceServer::Run, this);
    return true;
}

void CDeviceServer::Stop()
{
    m_bStop = true;
    if (m_thread.joinable())
        m_thread.join();
    m_listener.Close();
}

void CDeviceServer::Run()
{
    while (!m_bStop) {
        const SOCKET hClient = m_listener.Accept(MS_POLL);
        if (hClient == INVALID_SOCKET)
            continue;
        // A blocking send to a client that reads nothing would hold the thread past Stop.
        u_long ulNonBlocking = 1;
        ioctlsocket(hClient, FIONBIO, &ulNonBlocking);
        CLIENT_LINK link = LinkOf(hClient, &m_bStop, m_msIdle);
        m_pfnServe(&link, m_pState);
        CloseClient(hClient);
        if (link.bIdle && m_pfnLog != nullptr) {
            char szSeconds[32];
            std::snprintf(szSeconds, sizeof szSeconds, "%g", m_msIdle / 1000.0);
            m_pfnLog(std::string("dropped the client of the ") + (m_nPort == TELEMETRY_PORT ? "telemetry" : "Rcode") +
                     " server (port " + std::to_string(m_nPort) + "): it made no request, or took no reply, for " +
                     szSeconds + " s; the next client is served");
        }
    }
}

CLIENT_LINK LinkOf(SOCKET hClient, const std::atomic<bool>* pbStop, int msIdle)
{
    return CLIENT_LINK{hClient, pbStop, msIdle, CLOCK::now(), false};
}

// True, and the client marked, once it has been idle for its whole idle time.
static bool IdleTooLong(CLIENT_LINK* pLink)
{
    if (pLink->msIdle > 0 && CLOCK::now() - pLink->tLastRequest >= std::chrono::milliseconds(pLink->msIdle))
        pLink->bIdle = true;
    return pLink->bIdle;
}

int ReceiveFromClient(CLIENT_LINK* pLink, void* pb, int cb)
{
    while (!*pLink->pbStop && !IdleTooLong(pLink)) {
        if (WaitReadable(pLink->hClient, MS_POLL)) {
            // Readable with nothing to read means the client closed or the connection failed.
            const int n = ReceiveSome(pLink->hClient, pb, cb, 0);
            return n > 0 ? n : 0;
        }
    }
    return 0;
}

void NoteRequest(CLIENT_LINK* pLink)
{
    pLink->tLastRequest = CLOCK::now();
}

bool SendToLink(CLIENT_LINK* pLink, const void* pb, int cb)
{
    // A client that stays and takes nothing for the idle time is idle too.
    bool bStalled = false;
    const bool bSent = SendToClient(pLink->hClient, pb, cb, pLink->pbStop, pLink->msIdle, &bStalled);
    pLink->bIdle = pLink->bIdle || bStalled;
    return bSent;
}
