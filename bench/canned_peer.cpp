/*
 * Plays the device for the benchmarks with replies built before it listens. Start frames the
 * replies, opens both listeners and gives each an accepting thread; Accept hands every client to a
 * new thread running ServeTelemetry or ServeRcode. The replies are filled before these threads
 * start and only read by them, so they need no lock. Stop, also run by the destructor, ends the
 * accepting threads before it waits for the clients'.
 */
#include "bench/canned_peer.h"

#include "kevuh25.h"

#include <cstring>
#include <string>

const char BENCH_VARIABLE[] = "NL_Version";
const char BENCH_VARIABLE_VALUE[] = "260";

static const BYTE theGreeting[CB_GREETING] = {'N', 'i', 'm', 'b', 'r', 'e', 'l', '\0', 2, 60, 1, 0};
// The wait handed to each Accept call; the accepting loop looks at m_bStop between waits.
static const int MS_ACCEPT_POLL = 50;

// The length word and the payload, as they go out together.
static std::vector<BYTE> FramedReply(const BYTE* pbPayload, int cbPayload)
{
    std::vector<BYTE> vb(CB_REPLY_LENGTH + static_cast<size_t>(cbPayload));
    // Low byte first, as CBareClient::Fetch reads it: 31700 is 0x7BD4 and goes out as 0xD4, 0x7B,
    // then zeros.
    for (int i = 0; i < CB_REPLY_LENGTH; ++i)
        vb[static_cast<size_t>(i)] = static_cast<BYTE>(cbPayload >> (8 * i));
    memcpy(vb.data() + CB_REPLY_LENGTH, pbPayload, static_cast<size_t>(cbPayload));
    return vb;
}

static bool SendReply(SOCKET hClient, const std::vector<BYTE>& vbReply)
{
    // A partial send counts as failure, and the serving loops then end the connection.
    return send(hClient, reinterpret_cast<const char*>(vbReply.data()), static_cast<int>(vbReply.size()), 0) ==
           static_cast<int>(vbReply.size());
}

CCannedPeer::CCannedPeer() : m_bStop(false)
{
}

CCannedPeer::~CCannedPeer()
{
    // Destroying a std::thread that is still joinable ends the program, so the threads are joined
    // before the members go.
    Stop();
}

bool CCannedPeer::Start(const BYTE* pbAddress, const BYTE* pbFrame, const BYTE* pbMap)
{
    m_vbGreeting.assign(theGreeting, theGreeting + CB_GREETING);
    m_vbFrameReply = FramedReply(pbFrame, CB_LARGE_IMAGE);
    m_vbMapReply = FramedReply(pbMap, CB_COLOR_DATA);
    // The echo of the query, then the value, each with its NUL.
    const std::string strReply = std::string("PRINT:%d:") + BENCH_VARIABLE + '\0' + BENCH_VARIABLE_VALUE + '\0';
    // Copied by iterators because the text has a NUL in its middle, where a C string would end.
    m_vbValueReply.assign(strReply.begin(), strReply.end());
    // Both ports are opened before a thread starts, so a failed Start leaves no thread running; a
    // listener that did open is closed by Stop.
    if (!m_telemetryListener.Listen(pbAddress, TELEMETRY_PORT) || !m_rcodeListener.Listen(pbAddress, RCODE_PORT))
        return false;
    m_bStop = false;
    m_vAcceptThreads.emplace_back(&CCannedPeer::Accept, this, &m_telemetryListener, true);
    m_vAcceptThreads.emplace_back(&CCannedPeer::Accept, this, &m_rcodeListener, false);
    return true;
}

void CCannedPeer::Stop()
{
    // The order matters: the accepting threads are the ones that add to m_vClientThreads, so once
    // they are joined the list no longer changes and is walked without the lock.
    m_bStop = true;
    for (std::thread& thread : m_vAcceptThreads)
        thread.join();
    m_vAcceptThreads.clear();
    for (std::thread& thread : m_vClientThreads)
        thread.join();
    m_vClientThreads.clear();
    m_telemetryListener.Close();
    m_rcodeListener.Close();
}

void CCannedPeer::Accept(CListener* pListener, bool bTelemetry)
{
    while (!m_bStop) {
        const SOCKET hClient = pListener->Accept(MS_ACCEPT_POLL);
        if (hClient == INVALID_SOCKET)
            continue;
        // Both accepting threads add to this one list.
        const std::lock_guard<std::mutex> lock(m_lockClientThreads);
        m_vClientThreads.emplace_back(bTelemetry ? &CCannedPeer::ServeTelemetry : &CCannedPeer::ServeRcode, this,
                                      hClient);
    }
}

// Each request byte, as it comes, gets its reply; an unknown one ends the connection.
void CCannedPeer::ServeTelemetry(SOCKET hClient)
{
    BYTE abRequests[64];
    bool bServing = true;
    while (bServing) {
        const int cb = recv(hClient, reinterpret_cast<char*>(abRequests), sizeof abRequests, 0);
        bServing = cb > 0;
        // One receive may hold several requests; they are answered in order, and the first failed
        // send stops both loops.
        for (int i = 0; bServing && i < cb; ++i) {
            const BYTE bCommand = abRequests[i];
            bServing = bCommand == TELEMETRY_HELLO         ? SendReply(hClient, m_vbGreeting)
                       : bCommand == TELEMETRY_LARGE_IMAGE ? SendReply(hClient, m_vbFrameReply)
                       : bCommand == TELEMETRY_COLOR_DATA  ? SendReply(hClient, m_vbMapReply)
                                                           : false;
        }
    }
    CloseClient(hClient);
}

// Each NUL that ends a command gets the one reply.
void CCannedPeer::ServeRcode(SOCKET hClient)
{
    char achCommands[256];
    bool bServing = true;
    while (bServing) {
        const int cb = recv(hClient, achCommands, sizeof achCommands, 0);
        bServing = cb > 0;
        // Only the NUL counts, so a command split over two receives still gets one reply, and its
        // text is not looked at.
        for (int i = 0; bServing && i < cb; ++i)
            if (achCommands[i] == '\0')
                bServing = SendReply(hClient, m_vbValueReply);
    }
    CloseClient(hClient);
}
