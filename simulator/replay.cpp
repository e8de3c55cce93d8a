/*
 * Answers telemetry requests and Rcode commands from a recording, with one position, m_iReached,
 * tying the two channels together. LoadReplay summarizes the file first, and that summary decides
 * which kinds and texts can be answered at all. A telemetry answer takes the next reply of its
 * kind and may move the position on; an Rcode answer takes the latest exchange of its text up to
 * the position. False from either leaves the answer to the simulator. The position and playback
 * state change under m_lock, while waiting and sending happen outside it.
 */
#include "simulator/replay.h"

#include "protocol/protocol.h"
#include "simulator/device_server.h"

#include <cstdio>

typedef std::chrono::steady_clock CLOCK;

// How often a paced reply that is waiting looks at the server's stop flag.
static const long MS_WAIT_STEP = 50;

static std::string RequestName(unsigned int nKey)
{
    // Only an array read's key is wider than a byte: 0x1203 would be command 0x12, array 3.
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
        // The cast drops fractions, so less than 1 ms left counts as due. A wait of 120 ms sleeps
        // about 50, 50 and 20, looking at the stop flag before each.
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

CReplay::CReplay(const std::string& sPath, const RECORDING_SUMMARY& summary, const REPLAY_OPTIONS& options,
                 PFNREPLAYLOG pfnLog)
    : m_sPath(sPath), m_summary(summary), m_options(options), m_pfnLog(pfnLog), m_rcode(sPath), m_iReached(-1)
{
}

// At the end of the kind, Next leaves the reply untouched, so holding the last one just serves it
// again; otherwise playback restarts from the first. False means that even a fresh start found
// none.
bool CReplay::Advance(PLAYED_KIND* pPlayed)
{
    if (pPlayed->pReplies->Next(&pPlayed->reply))
        return true;
    if (pPlayed->bPlayed && m_options.bHoldLast)
        return true;
    pPlayed->pReplies->Rewind();
    return pPlayed->pReplies->Next(&pPlayed->reply);
}

// The caller holds m_lock. A command is whole only once a later echo or the connection's end is
// read, so reading may overshoot the position; what lies beyond it waits in m_vRcodeAhead. With
// the position at 40, a text at places 12 and 35 is answered from 35, and one at 44 waits.
void CReplay::ReachRcode()
{
    std::vector<std::pair<std::string, RECORDED_REPLY>> vDone;
    m_rcode.ReadThrough(m_iReached, &vDone);
    for (auto& done : vDone)
        m_vRcodeAhead.push_back(std::move(done));
    // Those within reach now, the latest place of each text kept.
    std::vector<std::pair<std::string, RECORDED_REPLY>> vStillAhead;
    for (auto& ahead : m_vRcodeAhead) {
        if (ahead.second.iPlace > m_iReached) {
            vStillAhead.push_back(std::move(ahead));
            continue;
        }
        const auto it = m_mapRcodeLatest.find(ahead.first);
        if (it == m_mapRcodeLatest.end())
            m_mapRcodeLatest.emplace(std::move(ahead.first), std::move(ahead.second));
        else if (ahead.second.iPlace >= it->second.iPlace)
            it->second = std::move(ahead.second);
    }
    m_vRcodeAhead.swap(vStillAhead);
}

void CReplay::SayUnanswered(const std::string& sWhat)
{
    if (m_setSaid.insert(sWhat).second)
        m_pfnLog("the recording has no reply to " + sWhat + ": the simulator answers");
}

bool CReplay::AnswerTelemetry(CLIENT_LINK* pLink, BYTE bCommand, BYTE bArray, bool* pbSent)
{
    const unsigned int nKey = TelemetryKey(bCommand, bArray);
    RECORDED_REPLY reply;
    CLOCK::time_point tDue = CLOCK::now();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        PLAYED_KIND* pPlayed = nullptr;
        if (m_summary.mapTelemetryReplies.count(nKey) != 0) {
            pPlayed = &m_mapPlayed[nKey];
            if (pPlayed->pReplies == nullptr)
                pPlayed->pReplies.reset(new CTelemetryReplies(m_sPath, nKey));
        }
        if (pPlayed == nullptr || !Advance(pPlayed)) {
            SayUnanswered(RequestName(nKey));
            return false;
        }
        // Copied, not moved: the kind's own reply must survive for holding the last one.
        reply = pPlayed->reply;
        const std::uint64_t usFirstPiece = reply.vPieces.front().usTime;
        if (m_options.bRealtime) {
            // Asked at 1000 us and answered at 5000, a reply is due 4 ms from now. If its first
            // piece came 33 ms after the previous reply's, it is also due no sooner than 33 ms
            // after that one was.
            tDue += Microseconds(usFirstPiece - reply.usAsked);
            // The pace of its kind, but not across the start again from the first.
            if (pPlayed->bPlayed && usFirstPiece > pPlayed->usLastRecorded)
                tDue = std::max(tDue, pPlayed->tLastSent + Microseconds(usFirstPiece - pPlayed->usLastRecorded));
        }
        pPlayed->bPlayed = true;
        pPlayed->tLastSent = tDue;
        pPlayed->usLastRecorded = usFirstPiece;
        // The maximum keeps the position from going back when a kind starts again from its first
        // reply.
        m_iReached = std::max(m_iReached, reply.iReached);
    }
    if (!m_options.bRealtime) {
        *pbSent = SendToLink(pLink, reply.vbBytes.data(), static_cast<int>(reply.vbBytes.size()));
        return true;
    }
    const std::vector<RECORDED_PIECE>& vPieces = reply.vPieces;
    *pbSent = true;
    // Each piece runs to the next one's offset, the last to the reply's end: offsets 0 and 400 in
    // 1000 bytes give pieces of 400 and 600. A stop or a failed send ends the loop.
    for (size_t k = 0; k < vPieces.size() && *pbSent; ++k) {
        const std::uint32_t ibEnd = k + 1 < vPieces.size() ? vPieces[k + 1].cbOffset : static_cast<std::uint32_t>(reply.vbBytes.size());
        *pbSent = WaitUntil(tDue + Microseconds(vPieces[k].usTime - vPieces.front().usTime), pLink->pbStop) &&
                  SendToLink(pLink, reply.vbBytes.data() + vPieces[k].cbOffset,
                             static_cast<int>(ibEnd - vPieces[k].cbOffset));
    }
    // The request counts as answered even if sending failed; *pbSent tells that.
    return true;
}

bool CReplay::AnswerRcode(const std::string& sCommand, std::string* psReplies)
{
    RECORDED_REPLY reply;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const auto itFirst = m_summary.mapRcodeFirstPlace.find(sCommand);
        if (itFirst == m_summary.mapRcodeFirstPlace.end()) {
            SayUnanswered("the Rcode command \"" + sCommand + "\"");
            return false;
        }
        ReachRcode();
        auto it = m_mapRcodeLatest.find(sCommand);
        // None before the place reached: the first one, and the replay reaches it.
        if (it == m_mapRcodeLatest.end()) {
            // Asked early, the command pulls the position forward: from 40 to 90 if its first
            // place is 90, which brings other commands up to 90 within reach too.
            m_iReached = std::max(m_iReached, itFirst->second);
            ReachRcode();
            it = m_mapRcodeLatest.find(sCommand);
        }
        if (it == m_mapRcodeLatest.end()) {
            SayUnanswered("the Rcode command \"" + sCommand + "\"");
            return false;
        }
        reply = it->second;
        m_iReached = std::max(m_iReached, reply.iPlace);
    }
    // A command that got no reply in the recording has no pieces: it is answered at once with
    // nothing, and still counts as answered.
    if (m_options.bRealtime && !reply.vPieces.empty())
        Sleep(static_cast<DWORD>((reply.vPieces.front().usTime - reply.usAsked) / 1000));
    psReplies->assign(reply.vbBytes.begin(), reply.vbBytes.end());
    return true;
}

std::string DescribeRecording(const RECORDING_SUMMARY& summary)
{
    std::string s = std::to_string(summary.cRecords) + " records";
    for (const auto& entry : summary.mapTelemetryReplies)
        s += ", " + std::to_string(entry.second) + " replies to " + RequestName(entry.first);
    s += ", replies to " + std::to_string(summary.mapRcodeFirstPlace.size()) + " Rcode command texts";
    return s;
}

// Null, with the cause in *psError, only if the file cannot be read; a cut recording or unframed
// connections are logged and the rest is replayed.
std::unique_ptr<CReplay> LoadReplay(const char* szPath, const REPLAY_OPTIONS& options, PFNREPLAYLOG pfnLog,
                                    std::string* psError)
{
    RECORDING_SUMMARY summary;
    std::string sCut;
    if (!SummarizeRecording(szPath, &summary, psError, &sCut))
        return nullptr;
    if (!sCut.empty())
        pfnLog(std::string(szPath) + " is cut short (" + sCut + "): replaying the " +
               std::to_string(summary.cRecords) + " whole records before it");
    if (summary.cUnframed > 0)
        pfnLog(std::to_string(summary.cUnframed) +
               " telemetry connections of the recording stop following the replies' framing; what follows in them is not replayed");
    pfnLog(std::string("replaying ") + szPath + ": " + DescribeRecording(summary));
    return std::unique_ptr<CReplay>(new CReplay(szPath, summary, options, pfnLog));
}
