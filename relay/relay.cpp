#include "relay/relay.h"

#include <cstring>

// How often a waiting forwarder looks at its stop flag, and how long one direction is kept
// once the other has ended: a device closes when its program leaves, a program may keep its
// end open after the device has closed.
static const int MS_POLL = 50;
static const int MS_LINGER = 2000;

namespace {

// One program's connection and the relay's to the device, forwarded by two threads.
struct RELAY_SESSION {
    SOCKET hProgram;
    SOCKET hDevice;
    CHANNEL channel;
    CRecordingWriter* pWriter;
    const std::atomic<bool>* pbStop;
    // Directions that have ended, and whether a send found its receiver gone.
    std::atomic<int> cEnded;
    std::atomic<bool> bBroken;
    // The side whose end came first: the device when it closed before the program.
    std::atomic<bool> bDeviceLeftFirst;
};

unsigned short PortOf(CHANNEL channel)
{
    return channel == CHANNEL_TELEMETRY ? TELEMETRY_PORT : RCODE_PORT;
}

// Forwards what arrives from one side to the other until that side closes, the receiver has
// gone, the other direction has been over for a while, or the relay stops.
void Forward(RELAY_SESSION* pSession, DIRECTION direction)
{
    const SOCKET hFrom = direction == TO_DEVICE ? pSession->hProgram : pSession->hDevice;
    const SOCKET hTo = direction == TO_DEVICE ? pSession->hDevice : pSession->hProgram;
    BYTE ab[CB_RECORD_MAX];
    int msLingered = 0;
    while (!*pSession->pbStop && !pSession->bBroken && msLingered < MS_LINGER) {
        if (!WaitReadable(hFrom, MS_POLL)) {
            if (pSession->cEnded > 0)
                msLingered += MS_POLL;
            continue;
        }
        const int cb = recv(hFrom, reinterpret_cast<char*>(ab), sizeof ab, 0);
        if (cb < 0 && WSAGetLastError() == WSAEWOULDBLOCK)
            continue;
        if (cb <= 0) {
            // The side closed its end, or its connection failed: either way no more comes from it.
            pSession->pWriter->Add(RECORD_CLOSE, pSession->channel, direction);
            if (direction == FROM_DEVICE && pSession->cEnded == 0)
                pSession->bDeviceLeftFirst = true;
            shutdown(hTo, SD_SEND);
            break;
        }
        // Recorded before it is forwarded: what the other side does once it has the bytes (a
        // query on the other channel after a frame, say) then always comes later in the file.
        pSession->pWriter->Add(RECORD_DATA, pSession->channel, direction, ab, cb);
        const bool bSent = SendToClient(hTo, ab, cb, pSession->pbStop);
        if (!bSent)
            pSession->bBroken = true;
    }
    ++pSession->cEnded;
}

} // namespace

SOCKET ConnectToDevice(const BYTE* pbDevice, unsigned short nPort)
{
    const SOCKET hSocket = socket(AF_INET, SOCK_STREAM, 0);
    if (hSocket == INVALID_SOCKET)
        return INVALID_SOCKET;
    sockaddr_in addr;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(nPort);
    memcpy(&addr.sin_addr, pbDevice, 4);
    if (connect(hSocket, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == SOCKET_ERROR) {
        closesocket(hSocket);
        return INVALID_SOCKET;
    }
    const int nNoDelay = 1;
    setsockopt(hSocket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&nNoDelay), sizeof nNoDelay);
    return hSocket;
}

CRelayPort::CRelayPort()
    : m_abDevice(), m_channel(CHANNEL_TELEMETRY), m_pWriter(nullptr), m_pfnEvent(nullptr), m_bStop(false)
{
}

CRelayPort::~CRelayPort()
{
    Stop();
}

bool CRelayPort::Start(const BYTE* pbListen, const BYTE* pbDevice, CHANNEL channel, CRecordingWriter* pWriter,
                       PFNRELAYEVENT pfnEvent)
{
    Stop();
    if (!m_listener.Listen(pbListen, PortOf(channel)))
        return false;
    memcpy(m_abDevice, pbDevice, 4);
    m_channel = channel;
    m_pWriter = pWriter;
    m_pfnEvent = pfnEvent;
    m_bStop = false;
    m_thread = std::thread(&CRelayPort::Run, this);
    return true;
}

void CRelayPort::Stop()
{
    m_bStop = true;
    if (m_thread.joinable())
        m_thread.join();
    m_listener.Close();
}

void CRelayPort::Run()
{
    while (!m_bStop) {
        const SOCKET hProgram = m_listener.Accept(MS_POLL);
        if (hProgram != INVALID_SOCKET)
            Serve(hProgram);
    }
}

void CRelayPort::Serve(SOCKET hProgram)
{
    const SOCKET hDevice = ConnectToDevice(m_abDevice, PortOf(m_channel));
    if (hDevice == INVALID_SOCKET) {
        const int nError = WSAGetLastError();
        // The program sees what it would see of a device that is not there: a closed connection.
        m_pWriter->Add(RECORD_REFUSED, m_channel, FROM_DEVICE);
        closesocket(hProgram);
        Report(RELAY_DEVICE_UNREACHABLE, nError);
        return;
    }
    m_pWriter->Add(RECORD_OPEN, m_channel, TO_DEVICE);
    Report(RELAY_CONNECTED, 0);
    // A blocking send to a side that reads nothing would hold its forwarder past Stop.
    u_long ulNonBlocking = 1;
    ioctlsocket(hProgram, FIONBIO, &ulNonBlocking);
    ioctlsocket(hDevice, FIONBIO, &ulNonBlocking);
    RELAY_SESSION session{hProgram, hDevice, m_channel, m_pWriter, &m_bStop, {0}, {false}, {false}};
    std::thread fromDevice(Forward, &session, FROM_DEVICE);
    Forward(&session, TO_DEVICE);
    fromDevice.join();
    closesocket(hDevice);
    closesocket(hProgram);
    Report(session.bDeviceLeftFirst ? RELAY_DEVICE_LEFT : RELAY_PROGRAM_LEFT, 0);
}

void CRelayPort::Report(RELAY_EVENT event, int nSocketError) const
{
    if (m_pfnEvent != nullptr)
        m_pfnEvent(m_channel, event, nSocketError);
}

bool CRelay::Start(const BYTE* pbListen, const BYTE* pbDevice, CRecordingWriter* pWriter, PFNRELAYEVENT pfnEvent)
{
    if (!m_telemetry.Start(pbListen, pbDevice, CHANNEL_TELEMETRY, pWriter, pfnEvent) ||
        !m_rcode.Start(pbListen, pbDevice, CHANNEL_RCODE, pWriter, pfnEvent)) {
        Stop();
        return false;
    }
    return true;
}

void CRelay::Stop()
{
    m_telemetry.Stop();
    m_rcode.Stop();
}
