#include "simulator/replay.h"

#include "kevuh25.h"
#include "simulator/device_server.h"

#include <cstdio>

typedef std::chrono::steady_clock CLOCK;

// How often a paced reply that is waiting looks at the server's stop flag.
static const long MS_WAIT_STEP = 50;

static std::string RequestName(unsigned int nKey)
{
    const BYTE bCommand = static_cast<BYTE>(nKey > 0xFF ? nKey >> 8 : nKey);
    switch (bCommand) {
    case TELEMETRY_HELLO: return "the telemetry greeting";
    case TELEMETRY_LARGE_IMAGE: return "camera frame requests";
    case TELEMETRY_COLOR_DATA: return "colour-detection map requests";
    case TELEMETRY_RAW_BLOCK: return "block requests";
    case TELEMETRY_ARRAY: return "reads of telemetry array " + std::to_string(nKey & 0xFF);
    default: {
        char sz[40];
        std::snprintf(sz, sizeof sz, "telemetry request 0x%02x", bCommand);
        return sz;
    }
    }
}

// Waits until t; false when the server is stopping first.
static bool WaitUntil(CLOCK::time_point t, const std::atomic<bool>* pbStop)
{
    for (;;) {
        if (*pbStop)
            return false;
        const long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(t - CLOCK::now()).count());
        if (ms <= 0)
            return true;
        Sleep(static_cast<DWORD>(ms < MS_WAIT_STEP ? ms : MS_WAIT_STEP));
    }
}

static CLOCK::duration Microseconds(std::uint64_t us)
{
    return std::chrono::duration_cast<CLOCK::duration>(std::chrono::microseconds(us));
}

CReplay::CReplay(const RECORDED_EXCHANGES& exchanges, const REPLAY_OPTIONS& options, PFNREPLAYLOG pfnLog)
    : m_exchanges(exchanges), m_options(options), m_pfnLog(pfnLog), m_iReached(-1)
{
}

void CReplay::SayUnanswered(const std::string& sWhat)
{
    if (m_setSaid.insert(sWhat).second)
        m_pfnLog("the recording has no reply to " + sWhat + ": the simulator answers");
}

bool CReplay::AnswerTelemetry(CLIENT_LINK* pLink, BYTE bCommand, BYTE bArray, bool* pbSent)
{
    const unsigned int nKey = TelemetryKey(bCommand, bArray);
    const RECORDED_REPLY* pReply;
    CLOCK::time_point tDue = CLOCK::now();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const auto it = m_exchanges.mapTelemetry.find(nKey);
        if (it == m_exchanges.mapTelemetry.end() || it->second.empty()) {
            SayUnanswered(RequestName(nKey));
            return false;
        }
        const std::vector<RECORDED_REPLY>& vReplies = it->second;
        PLAYED_KIND& played = m_mapPlayed[nKey];
        pReply = &vReplies[played.iNext];
        const std::uint64_t usFirstPiece = pReply->vPieces.front().usTime;
        if (m_options.bRealtime) {
            tDue += Microseconds(usFirstPiece - pReply->usAsked);
            // The pace of its kind, but not across the start again from the first.
            if (played.bPlayed && usFirstPiece > played.usLastRecorded)
                tDue = std::max(tDue, played.tLastSent + Microseconds(usFirstPiece - played.usLastRecorded));
        }
        played.bPlayed = true;
        played.tLastSent = tDue;
        played.usLastRecorded = usFirstPiece;
        if (played.iNext + 1 < vReplies.size())
            ++played.iNext;
        else if (!m_options.bHoldLast)
            played.iNext = 0;
        m_iReached = std::max(m_iReached, pReply->iReached);
    }
    if (!m_options.bRealtime) {
        *pbSent = SendToLink(pLink, pReply->vbBytes.data(), static_cast<int>(pReply->vbBytes.size()));
        return true;
    }
    const std::vector<RECORDED_PIECE>& vPieces = pReply->vPieces;
    *pbSent = true;
    for (size_t k = 0; k < vPieces.size() && *pbSent; ++k) {
        const std::uint32_t ibEnd = k + 1 < vPieces.size() ? vPieces[k + 1].cbOffset : static_cast<std::uint32_t>(pReply->vbBytes.size());
        *pbSent = WaitUntil(tDue + Microseconds(vPieces[k].usTime - vPieces.front().usTime), pLink->pbStop) &&
                  SendToLink(pLink, pReply->vbBytes.data() + vPieces[k].cbOffset,
                             static_cast<int>(ibEnd - vPieces[k].cbOffset));
    }
    return true;
}

bool CReplay::AnswerRcode(const std::string& sCommand, std::string* psReplies)
{
    const RECORDED_REPLY* pReply;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const auto it = m_exchanges.mapRcode.find(sCommand);
        if (it == m_exchanges.mapRcode.end()) {
            SayUnanswered("the Rcode command \"" + sCommand + "\"");
            return false;
        }
        const std::vector<RECORDED_REPLY>& vReplies = it->second;
        pReply = &vReplies.front();
        for (const RECORDED_REPLY& reply : vReplies)
            if (reply.iPlace <= m_iReached)
                pReply = &reply;
        m_iReached = std::max(m_iReached, pReply->iPlace);
    }
    if (m_options.bRealtime && !pReply->vPieces.empty())
        Sleep(static_cast<DWORD>((pReply->vPieces.front().usTime - pReply->usAsked) / 1000));
    psReplies->assign(pReply->vbBytes.begin(), pReply->vbBytes.end());
    return true;
}

std::string DescribeExchanges(const RECORDED_EXCHANGES& exchanges)
{
    std::string s = std::to_string(exchanges.cRecords) + " records";
    for (const auto& entry : exchanges.mapTelemetry)
        s += ", " + std::to_string(entry.second.size()) + " replies to " + RequestName(entry.first);
    s += ", replies to " + std::to_string(exchanges.mapRcode.size()) + " Rcode command texts";
    return s;
}

std::unique_ptr<CReplay> LoadReplay(const char* szPath, const REPLAY_OPTIONS& options, PFNREPLAYLOG pfnLog,
                                    std::string* psError)
{
    RECORDED_EXCHANGES exchanges;
    std::string sCut;
    if (!ReadRecordedExchanges(szPath, &exchanges, psError, &sCut))
        return nullptr;
    if (!sCut.empty())
        pfnLog(std::string(szPath) + " is cut short (" + sCut + "): replaying the " +
               std::to_string(exchanges.cRecords) + " whole records before it");
    if (exchanges.cUnframed > 0)
        pfnLog(std::to_string(exchanges.cUnframed) +
               " telemetry connections of the recording stop following the replies' framing; what follows in them is not replayed");
    pfnLog(std::string("replaying ") + szPath + ": " + DescribeExchanges(exchanges));
    return std::unique_ptr<CReplay>(new CReplay(exchanges, options, pfnLog));
}
