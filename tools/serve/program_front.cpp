/*
 * Listens on the telemetry and Rcode ports and serves each accepted connection on its own thread.
 * Start opens both listeners before it starts an acceptor thread for each port; Accept clears away
 * ended connections, takes new ones and starts Serve, which joins the connection to its program
 * and runs the request loop for its port. All of these threads watch m_bStop, which Stop sets
 * before it joins them.
 */
#include "tools/serve/program_front.h"

#include "protocol/protocol.h"
#include "tools/kevusim/kevusim_messages.h"
#include "tools/serve/peer_address.h"

#include <cstdio>

namespace {

// How often a waiting acceptor looks at its stop flag.
const int MS_POLL = 50;

// Indexed by CHANNEL, as the listeners, acceptors and connection lists are, so the order must
// match its values.
const unsigned short thePorts[2] = {TELEMETRY_PORT, RCODE_PORT};

std::string PortName(CHANNEL channel)
{
    return std::string(channel == CHANNEL_TELEMETRY ? "telemetry" : "Rcode") + " port " +
           std::to_string(thePorts[channel]);
}

std::string JoinedNames(const std::vector<std::string>& asNames)
{
    std::string s;
    for (size_t i = 0; i < asNames.size(); ++i)
        s += (i == 0 ? "" : ";") + asNames[i];
    return s;
}

} // namespace

// m_slots is declared before m_programs, so it is built first and destroyed last: programs give
// their slots back as they are destroyed.
CProgramFront::CProgramFront(CDevicePump* pPump, const FRONT_SETTINGS& settings)
    : m_settings(settings), m_place{pPump, settings.msTelemetryWait, settings.msRcodeWait, settings.pRecording},
      m_slots(JoinedNames(pPump->Settings().asWatched)), m_programs(&m_slots), m_bStop(false)
{
}

CProgramFront::~CProgramFront()
{
    Stop();
}

bool CProgramFront::Start(std::string* psWhy)
{
    for (int i = 0; i < 2; ++i)
        if (!m_listeners[i].Listen(m_settings.abAddress, thePorts[i])) {
            const BYTE* pb = m_settings.abAddress;
            const std::string sAddress = std::to_string(pb[0]) + "." + std::to_string(pb[1]) + "." +
                                         std::to_string(pb[2]) + "." + std::to_string(pb[3]);
            *psWhy = CannotListen(sAddress.c_str(), thePorts[i], WSAGetLastError());
            // Either both ports are open or neither: when the second fails, the first is closed
            // again.
            m_listeners[0].Close();
            return false;
        }
    m_bStop = false;
    for (int i = 0; i < 2; ++i)
        m_acceptors[i] = std::thread(&CProgramFront::Accept, this, static_cast<CHANNEL>(i));
    return true;
}

void CProgramFront::Stop()
{
    m_bStop = true;
    for (int i = 0; i < 2; ++i) {
        // The acceptor is joined first, since until then it may add to or erase from the
        // connection list. A second Stop finds nothing left to join.
        if (m_acceptors[i].joinable())
            m_acceptors[i].join();
        for (auto& pConnection : m_connections[i])
            pConnection->thread.join();
        m_connections[i].clear();
        m_listeners[i].Close();
    }
}

void CProgramFront::Accept(CHANNEL channel)
{
    std::list<std::unique_ptr<CONNECTION>>& connections = m_connections[channel];
    while (!m_bStop) {
        // Ended threads are joined here, on each pass, so that they do not count towards the limit
        // below.
        for (auto it = connections.begin(); it != connections.end();)
            if ((*it)->bEnded) {
                (*it)->thread.join();
                it = connections.erase(it);
            } else {
                ++it;
            }
        const SOCKET hClient = m_listeners[channel].Accept(MS_POLL);
        if (hClient == INVALID_SOCKET)
            continue;
        if (connections.size() >= m_settings.cConnectionsMax) {
            Say("a program at " + PeerAddress(hClient) + " was turned away from the " + PortName(channel) + ": " +
                std::to_string(m_settings.cConnectionsMax) + " programs are connected to it");
            CloseClient(hClient);
            continue;
        }
        // A blocking send to a program that reads nothing would hold its thread past Stop.
        u_long ulNonBlocking = 1;
        ioctlsocket(hClient, FIONBIO, &ulNonBlocking);
        // Listed before its thread starts, and held by pointer, so the address given to Serve
        // stays valid while other entries are erased.
        connections.push_back(std::unique_ptr<CONNECTION>(new CONNECTION));
        CONNECTION* pConnection = connections.back().get();
        pConnection->thread = std::thread(&CProgramFront::Serve, this, channel, hClient, pConnection);
    }
}

void CProgramFront::Serve(CHANNEL channel, SOCKET hClient, CONNECTION* pConnection)
{
    const std::string sAddress = PeerAddress(hClient);
    const std::shared_ptr<CProgram> pProgram = m_programs.Join(sAddress, channel);
    // The link carries the stop flag and the idle limit, by which the serving loop can end without
    // the program closing.
    CLIENT_LINK link = LinkOf(hClient, &m_bStop, m_settings.msIdle);
    if (channel == CHANNEL_TELEMETRY)
        ServeProgramTelemetry(&link, pProgram, &m_programs, m_place);
    else
        ServeProgramRcode(&link, pProgram.get(), m_place);
    CloseClient(hClient);
    m_programs.Leave(pProgram, channel);
    if (link.bIdle) {
        char szSeconds[32];
        // %g drops needless zeros: 30000 ms reads "30", 1500 ms "1.5".
        std::snprintf(szSeconds, sizeof szSeconds, "%g", m_settings.msIdle / 1000.0);
        Say("dropped a program at " + sAddress + " from the " + PortName(channel) +
            ": it made no request, or took no reply, for " + szSeconds + " s");
    }
    // Must stay last: once it is set, the acceptor may join this thread and destroy *pConnection.
    pConnection->bEnded = true;
}

void CProgramFront::Say(const std::string& sLine) const
{
    if (m_settings.fnSay)
        m_settings.fnSay(sLine);
}
