#include "simulator/device_server.h"

// How often a waiting server looks at its stop flag.
static const int MS_POLL = 50;

CDeviceServer::CDeviceServer() : m_pfnServe(nullptr), m_pState(nullptr), m_bStop(false)
{
}

CDeviceServer::~CDeviceServer()
{
    Stop();
}

bool CDeviceServer::Start(const BYTE* pbAddress, unsigned short nPort, PFNSERVECLIENT pfnServe, CDeviceState* pState)
{
    Stop();
    if (!m_listener.Listen(pbAddress, nPort))
        return false;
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
        m_pfnServe(hClient, m_pState, &m_bStop);
        CloseClient(hClient);
    }
}

int ReceiveFromClient(SOCKET hClient, void* pb, int cb, const std::atomic<bool>* pbStop)
{
    while (!*pbStop) {
        if (WaitReadable(hClient, MS_POLL)) {
            // Readable with nothing to read means the client closed or the connection failed.
            const int n = ReceiveSome(hClient, pb, cb, 0);
            return n > 0 ? n : 0;
        }
    }
    return 0;
}
