#include "simulator/recorded_exchanges.h"

#include "recording/reader.h"
#include "recording/telemetry_framing.h"

#include <climits>
#include <unordered_map>

unsigned int TelemetryKey(BYTE bCommand, BYTE bArray)
{
    return bCommand == TELEMETRY_ARRAY ? (static_cast<unsigned int>(bCommand) << 8) | bArray : bCommand;
}

namespace {

// The bytes of one direction of one connection, with where each record's piece of them began.
class CConnectionBytes {
public:
    CConnectionBytes() : m_cbBase(0) {}
    void Add(const RECORD_ENTRY& entry)
    {
        m_vPieces.push_back(RECORDED_PIECE{static_cast<std::uint32_t>(m_vbBytes.size()), entry.usTime});
        m_vbBytes.insert(m_vbBytes.end(), entry.vbBytes.begin(), entry.vbBytes.end());
    }
    // The cb bytes from cbStart (counted from the connection's beginning) with their pieces, which
    // are then let go, with everything before them.
    void Take(std::uint64_t cbStart, std::uint32_t cb, RECORDED_REPLY* pReply)
    {
        const std::uint32_t ibStart = static_cast<std::uint32_t>(cbStart - m_cbBase);
        const std::uint32_t ibEnd = ibStart + cb;
        pReply->vbBytes.assign(m_vbBytes.begin() + ibStart, m_vbBytes.begin() + ibEnd);
        pReply->vPieces.clear();
        for (size_t k = 0; k < m_vPieces.size(); ++k) {
            const std::uint32_t ib = m_vPieces[k].cbOffset;
            const bool bHoldsStart = ib <= ibStart && (k + 1 == m_vPieces.size() || m_vPieces[k + 1].cbOffset > ibStart);
            if (bHoldsStart || (ib > ibStart && ib < ibEnd))
                pReply->vPieces.push_back(RECORDED_PIECE{bHoldsStart ? 0 : ib - ibStart, m_vPieces[k].usTime});
        }
        Drop(ibEnd);
    }

private:
    // Lets go of the first cb bytes; a piece that goes on past them now begins at 0.
    void Drop(std::uint32_t cb)
    {
        std::vector<RECORDED_PIECE> vKept;
        for (size_t k = 0; k < m_vPieces.size(); ++k) {
            const bool bLast = k + 1 == m_vPieces.size();
            const std::uint32_t ibNext = bLast ? static_cast<std::uint32_t>(m_vbBytes.size()) : m_vPieces[k + 1].cbOffset;
            if (ibNext > cb)
                vKept.push_back(RECORDED_PIECE{m_vPieces[k].cbOffset > cb ? m_vPieces[k].cbOffset - cb : 0,
                                               m_vPieces[k].usTime});
        }
        m_vPieces.swap(vKept);
        m_vbBytes.erase(m_vbBytes.begin(), m_vbBytes.begin() + cb);
        m_cbBase += cb;
    }

    std::vector<BYTE> m_vbBytes;
    std::vector<RECORDED_PIECE> m_vPieces;
    std::uint64_t m_cbBase;
};

// The replies of one telemetry connection after another, each whole one into *pvDone by its key.
class CTelemetryCutter {
public:
    CTelemetryCutter() : m_cUnframed(0) {}

    void Open()
    {
        m_framing = CTelemetryFraming();
        m_device = CConnectionBytes();
    }

    void Add(const RECORD_ENTRY& entry, long iRecord, std::vector<std::pair<unsigned int, RECORDED_REPLY>>* pvDone)
    {
        const int cb = static_cast<int>(entry.vbBytes.size());
        if (entry.direction == TO_DEVICE) {
            m_framing.AddRequestBytes(entry.vbBytes.data(), cb, entry.usTime);
            return;
        }
        if (m_framing.IsLost())
            return;
        m_device.Add(entry);
        m_framing.AddReplyBytes(entry.vbBytes.data(), cb, [&](const FRAMED_REPLY& framed) {
            RECORDED_REPLY reply;
            m_device.Take(framed.cbStart, framed.cbTotal, &reply);
            if (!framed.bRequested)
                return;
            reply.usAsked = framed.request.usTime;
            reply.iPlace = iRecord;
            reply.iReached = iRecord;
            pvDone->emplace_back(TelemetryKey(framed.request.bCommand, framed.request.bArray), std::move(reply));
        });
        if (m_framing.IsLost())
            ++m_cUnframed;
    }

    int Unframed() const { return m_cUnframed; }

private:
    CTelemetryFraming m_framing;
    CConnectionBytes m_device;
    int m_cUnframed;
};

typedef std::vector<std::pair<std::string, RECORDED_REPLY>> RCODE_REPLIES;

// The replies of one Rcode connection after another, each command with all its replies into
// *pvDone once the next one's echo, or the connection's end, shows that no more belong to it.
class CRcodeCutter {
public:
    CRcodeCutter() : m_iFirstWaiting(0), m_answering(), m_bAnswering(false) {}

    // A new connection: what the last one left unanswered was answered with nothing.
    void Open(RCODE_REPLIES* pvDone)
    {
        Finish(pvDone);
        m_sCommand.clear();
        m_sString.clear();
    }

    void Add(const RECORD_ENTRY& entry, long iRecord, RCODE_REPLIES* pvDone)
    {
        for (const BYTE b : entry.vbBytes) {
            if (entry.direction == TO_DEVICE) {
                if (b != '\0') {
                    m_sCommand += static_cast<char>(b);
                } else {
                    AddWaiting(COMMAND{m_sCommand, RECORDED_REPLY{{}, {}, entry.usTime, iRecord, iRecord}});
                    m_sCommand.clear();
                }
                continue;
            }
            m_sString += static_cast<char>(b);
            if (b == '\0') {
                AddString(entry.usTime, pvDone);
                m_sString.clear();
            }
        }
    }

    void Finish(RCODE_REPLIES* pvDone)
    {
        if (m_bAnswering)
            Store(&m_answering, pvDone);
        m_bAnswering = false;
        while (!m_waiting.empty()) {
            COMMAND command = TakeFirstWaiting();
            Store(&command, pvDone);
        }
    }

    // The place of the earliest command whose replies may still come; LONG_MAX for none.
    long OldestPending() const
    {
        if (m_bAnswering)
            return m_answering.reply.iPlace;
        return m_waiting.empty() ? LONG_MAX : m_waiting.front().reply.iPlace;
    }

private:
    struct COMMAND {
        std::string sText;
        RECORDED_REPLY reply;
    };

    static void Store(COMMAND* pCommand, RCODE_REPLIES* pvDone)
    {
        pvDone->emplace_back(std::move(pCommand->sText), std::move(pCommand->reply));
    }

    // The waiting commands are also found by their texts, and those by their lengths, so that an
    // echo is found among any number of them in a few looks rather than one look at each.
    void AddWaiting(COMMAND command)
    {
        if (!command.sText.empty()) {
            m_mapWaitingByText[command.sText].push_back(m_iFirstWaiting + m_waiting.size());
            ++m_mapWaitingLengths[command.sText.size()];
        }
        m_waiting.push_back(std::move(command));
    }

    COMMAND TakeFirstWaiting()
    {
        COMMAND command = std::move(m_waiting.front());
        m_waiting.pop_front();
        ++m_iFirstWaiting;
        if (!command.sText.empty()) {
            const auto it = m_mapWaitingByText.find(command.sText);
            it->second.pop_front();
            if (it->second.empty())
                m_mapWaitingByText.erase(it);
            const auto itLength = m_mapWaitingLengths.find(command.sText.size());
            if (--itLength->second == 0)
                m_mapWaitingLengths.erase(itLength);
        }
        return command;
    }

    // The index among the waiting of the first command whose text begins the string (its echo);
    // the count of those waiting for none.
    size_t FindEchoed() const
    {
        size_t k = m_waiting.size();
        for (const auto& length : m_mapWaitingLengths) {
            if (length.first > m_sString.size())
                break;
            const auto it = m_mapWaitingByText.find(m_sString.substr(0, length.first));
            if (it != m_mapWaitingByText.end() && it->second.front() - m_iFirstWaiting < k)
                k = static_cast<size_t>(it->second.front() - m_iFirstWaiting);
        }
        return k;
    }

    void AddString(std::uint64_t usTime, RCODE_REPLIES* pvDone)
    {
        // An echo begins its command's replies; the commands waiting before it got none.
        const size_t k = FindEchoed();
        if (k < m_waiting.size()) {
            if (m_bAnswering)
                Store(&m_answering, pvDone);
            for (size_t j = 0; j < k; ++j) {
                COMMAND unanswered = TakeFirstWaiting();
                Store(&unanswered, pvDone);
            }
            m_answering = TakeFirstWaiting();
            m_bAnswering = true;
        }
        if (!m_bAnswering && !m_waiting.empty()) {
            m_answering = TakeFirstWaiting();
            m_bAnswering = true;
        }
        // Without a command, the device spoke unasked: nothing to answer with it.
        if (!m_bAnswering)
            return;
        RECORDED_REPLY& reply = m_answering.reply;
        reply.vPieces.push_back(RECORDED_PIECE{static_cast<std::uint32_t>(reply.vbBytes.size()), usTime});
        reply.vbBytes.insert(reply.vbBytes.end(), m_sString.begin(), m_sString.end());
    }

    std::string m_sCommand;
    std::string m_sString;
    std::deque<COMMAND> m_waiting;
    // The count of commands that were taken from the front of m_waiting, which numbers them.
    std::uint64_t m_iFirstWaiting;
    std::unordered_map<std::string, std::deque<std::uint64_t>> m_mapWaitingByText;
    std::map<size_t, long> m_mapWaitingLengths;
    COMMAND m_answering;
    bool m_bAnswering;
};

} // namespace

// A reader of a recording that cuts, record by record, the channels it is asked to: what each
// record completed is in its lists until the next.
class CRecordingCursor {
public:
    CRecordingCursor(const std::string& sPath, bool bTelemetry, bool bRcode)
        : m_bTelemetry(bTelemetry), m_bRcode(bRcode), m_bOpen(m_reader.Open(sPath.c_str())), m_bEnded(false),
          m_iRecord(-1), m_bTelemetryRequest(false)
    {
    }

    // Reads the next record; false at the end of the whole records, where the Rcode commands still
    // waiting are finished (once) into the Rcode list.
    bool Step()
    {
        m_vTelemetryDone.clear();
        m_vRcodeDone.clear();
        m_bTelemetryRequest = false;
        if (m_bEnded)
            return false;
        if (!m_bOpen || !m_reader.Next(&m_entry)) {
            m_bEnded = true;
            if (m_bRcode)
                m_rcode.Finish(&m_vRcodeDone);
            return false;
        }
        ++m_iRecord;
        const RECORD_ENTRY& e = m_entry;
        const bool bTelemetry = e.channel == CHANNEL_TELEMETRY;
        m_bTelemetryRequest = e.kind == RECORD_DATA && bTelemetry && e.direction == TO_DEVICE;
        if (e.kind == RECORD_OPEN && bTelemetry && m_bTelemetry)
            m_telemetry.Open();
        else if (e.kind == RECORD_OPEN && !bTelemetry && m_bRcode)
            m_rcode.Open(&m_vRcodeDone);
        else if (e.kind == RECORD_DATA && bTelemetry && m_bTelemetry)
            m_telemetry.Add(e, m_iRecord, &m_vTelemetryDone);
        else if (e.kind == RECORD_DATA && !bTelemetry && m_bRcode)
            m_rcode.Add(e, m_iRecord, &m_vRcodeDone);
        return true;
    }

    const CRecordingReader& Reader() const { return m_reader; }
    // The index of the last record read, -1 before the first.
    long Record() const { return m_iRecord; }
    // The last record was bytes of a telemetry request.
    bool WasTelemetryRequest() const { return m_bTelemetryRequest; }
    long OldestPendingCommand() const { return m_rcode.OldestPending(); }
    int Unframed() const { return m_telemetry.Unframed(); }
    std::vector<std::pair<unsigned int, RECORDED_REPLY>>& TelemetryDone() { return m_vTelemetryDone; }
    RCODE_REPLIES& RcodeDone() { return m_vRcodeDone; }

private:
    const bool m_bTelemetry;
    const bool m_bRcode;
    CRecordingReader m_reader;
    const bool m_bOpen;
    bool m_bEnded;
    long m_iRecord;
    bool m_bTelemetryRequest;
    RECORD_ENTRY m_entry;
    CTelemetryCutter m_telemetry;
    CRcodeCutter m_rcode;
    std::vector<std::pair<unsigned int, RECORDED_REPLY>> m_vTelemetryDone;
    RCODE_REPLIES m_vRcodeDone;
};

bool SummarizeRecording(const char* szPath, RECORDING_SUMMARY* pSummary, std::string* psError, std::string* psCut)
{
    CRecordingCursor cursor(szPath, true, true);
    pSummary->mapTelemetryReplies.clear();
    pSummary->mapRcodeFirstPlace.clear();
    bool bMore;
    do {
        bMore = cursor.Step();
        for (const auto& done : cursor.TelemetryDone())
            ++pSummary->mapTelemetryReplies[done.first];
        for (const auto& done : cursor.RcodeDone()) {
            const auto inserted = pSummary->mapRcodeFirstPlace.insert(std::make_pair(done.first, done.second.iPlace));
            if (!inserted.second && done.second.iPlace < inserted.first->second)
                inserted.first->second = done.second.iPlace;
        }
    } while (bMore);
    const CRecordingReader& reader = cursor.Reader();
    if (!reader.Error().empty() && !reader.IsCut()) {
        *psError = reader.Error();
        return false;
    }
    psCut->assign(reader.Error());
    pSummary->cRecords = cursor.Record() + 1;
    pSummary->cUnframed = cursor.Unframed();
    return true;
}

// Replies of a kind seen after one another with no telemetry request between them (a program that
// sent several requests at once) wait at most this many to learn how far they reach; beyond, a
// reply reaches to its own place, so that such a recording cannot fill the memory.
static const size_t CREPLIES_WAITING_MAX = 64;

CTelemetryReplies::CTelemetryReplies(const std::string& sPath, unsigned int nKey)
    : m_sPath(sPath), m_nKey(nKey), m_cReaching(0)
{
}

CTelemetryReplies::~CTelemetryReplies()
{
}

void CTelemetryReplies::Rewind()
{
    m_pCursor.reset();
    m_queue.clear();
    m_cReaching = 0;
}

bool CTelemetryReplies::Next(RECORDED_REPLY* pReply)
{
    if (m_pCursor == nullptr)
        m_pCursor.reset(new CRecordingCursor(m_sPath, true, false));
    while (m_cReaching == 0) {
        const bool bMore = m_pCursor->Step();
        // A reply reaches to just before the next telemetry request, or to the last record.
        if (!bMore || m_pCursor->WasTelemetryRequest()) {
            const long iReached = bMore ? m_pCursor->Record() - 1 : m_pCursor->Record();
            for (size_t k = m_cReaching; k < m_queue.size(); ++k)
                m_queue[k].iReached = iReached;
            m_cReaching = m_queue.size();
        }
        for (auto& done : m_pCursor->TelemetryDone())
            if (done.first == m_nKey)
                m_queue.push_back(std::move(done.second));
        for (; m_queue.size() - m_cReaching > CREPLIES_WAITING_MAX; ++m_cReaching)
            m_queue[m_cReaching].iReached = m_queue[m_cReaching].iPlace;
        if (!bMore && m_cReaching == 0)
            return false;
    }
    *pReply = std::move(m_queue.front());
    m_queue.pop_front();
    --m_cReaching;
    return true;
}

CRcodeReplies::CRcodeReplies(const std::string& sPath) : m_pCursor(new CRecordingCursor(sPath, false, true))
{
}

CRcodeReplies::~CRcodeReplies()
{
}

void CRcodeReplies::ReadThrough(long iPlace, std::vector<std::pair<std::string, RECORDED_REPLY>>* pvDone)
{
    while (m_pCursor->Record() < iPlace || m_pCursor->OldestPendingCommand() <= iPlace) {
        const bool bMore = m_pCursor->Step();
        for (auto& done : m_pCursor->RcodeDone())
            pvDone->push_back(std::move(done));
        if (!bMore)
            return;
    }
}
