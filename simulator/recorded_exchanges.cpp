#include "simulator/recorded_exchanges.h"

#include "recording/reader.h"
#include "recording/telemetry_framing.h"

#include <algorithm>
#include <deque>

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

// The replies of one telemetry connection after another.
class CTelemetryCutter {
public:
    void Open()
    {
        m_framing = CTelemetryFraming();
        m_device = CConnectionBytes();
    }

    void Add(const RECORD_ENTRY& entry, long iRecord, RECORDED_EXCHANGES* pExchanges)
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
            pExchanges->mapTelemetry[TelemetryKey(framed.request.bCommand, framed.request.bArray)].push_back(
                std::move(reply));
        });
        if (m_framing.IsLost())
            ++pExchanges->cUnframed;
    }

private:
    CTelemetryFraming m_framing;
    CConnectionBytes m_device;
};

// The replies of one Rcode connection after another.
class CRcodeCutter {
public:
    CRcodeCutter() : m_answering(), m_bAnswering(false) {}

    // A new connection: what the last one left unanswered was answered with nothing.
    void Open(RECORDED_EXCHANGES* pExchanges)
    {
        Finish(pExchanges);
        m_sCommand.clear();
        m_sString.clear();
    }

    void Add(const RECORD_ENTRY& entry, long iRecord, RECORDED_EXCHANGES* pExchanges)
    {
        for (const BYTE b : entry.vbBytes) {
            if (entry.direction == TO_DEVICE) {
                if (b != '\0') {
                    m_sCommand += static_cast<char>(b);
                } else {
                    m_waiting.push_back(COMMAND{m_sCommand, RECORDED_REPLY{{}, {}, entry.usTime, iRecord, iRecord}});
                    m_sCommand.clear();
                }
                continue;
            }
            m_sString += static_cast<char>(b);
            if (b == '\0') {
                AddString(entry.usTime, pExchanges);
                m_sString.clear();
            }
        }
    }

    void Finish(RECORDED_EXCHANGES* pExchanges)
    {
        if (m_bAnswering)
            Store(&m_answering, pExchanges);
        m_bAnswering = false;
        for (COMMAND& command : m_waiting)
            Store(&command, pExchanges);
        m_waiting.clear();
    }

private:
    struct COMMAND {
        std::string sText;
        RECORDED_REPLY reply;
    };

    static void Store(COMMAND* pCommand, RECORDED_EXCHANGES* pExchanges)
    {
        pExchanges->mapRcode[pCommand->sText].push_back(std::move(pCommand->reply));
    }

    void AddString(std::uint64_t usTime, RECORDED_EXCHANGES* pExchanges)
    {
        // An echo begins its command's replies; the commands waiting before it got none.
        for (size_t k = 0; k < m_waiting.size(); ++k) {
            const std::string& sText = m_waiting[k].sText;
            if (sText.empty() || m_sString.compare(0, sText.size(), sText) != 0)
                continue;
            if (m_bAnswering)
                Store(&m_answering, pExchanges);
            for (size_t j = 0; j < k; ++j)
                Store(&m_waiting[j], pExchanges);
            m_answering = std::move(m_waiting[k]);
            m_waiting.erase(m_waiting.begin(), m_waiting.begin() + static_cast<long>(k + 1));
            m_bAnswering = true;
            break;
        }
        if (!m_bAnswering && !m_waiting.empty()) {
            m_answering = std::move(m_waiting.front());
            m_waiting.pop_front();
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
    COMMAND m_answering;
    bool m_bAnswering;
};

} // namespace

bool ReadRecordedExchanges(const char* szPath, RECORDED_EXCHANGES* pExchanges, std::string* psError,
                           std::string* psCut)
{
    CRecordingReader reader;
    if (!reader.Open(szPath)) {
        *psError = reader.Error();
        return false;
    }
    std::vector<RECORD_ENTRY> vEntries;
    RECORD_ENTRY entry;
    while (reader.Next(&entry))
        vEntries.push_back(std::move(entry));
    if (!reader.Error().empty() && !reader.IsCut()) {
        *psError = reader.Error();
        return false;
    }
    psCut->assign(reader.Error());

    pExchanges->mapTelemetry.clear();
    pExchanges->mapRcode.clear();
    pExchanges->cRecords = static_cast<long>(vEntries.size());
    pExchanges->cUnframed = 0;
    CTelemetryCutter telemetry;
    CRcodeCutter rcode;
    for (size_t i = 0; i < vEntries.size(); ++i) {
        const RECORD_ENTRY& e = vEntries[i];
        if (e.kind == RECORD_OPEN && e.channel == CHANNEL_TELEMETRY)
            telemetry.Open();
        else if (e.kind == RECORD_OPEN)
            rcode.Open(pExchanges);
        else if (e.kind == RECORD_DATA && e.channel == CHANNEL_TELEMETRY)
            telemetry.Add(e, static_cast<long>(i), pExchanges);
        else if (e.kind == RECORD_DATA)
            rcode.Add(e, static_cast<long>(i), pExchanges);
    }
    rcode.Finish(pExchanges);

    // Each telemetry reply reaches to just before the next telemetry request that follows it.
    std::vector<long> viNextRequest(vEntries.size() + 1, static_cast<long>(vEntries.size()));
    for (size_t i = vEntries.size(); i-- > 0;) {
        const RECORD_ENTRY& e = vEntries[i];
        const bool bRequest = e.kind == RECORD_DATA && e.channel == CHANNEL_TELEMETRY && e.direction == TO_DEVICE;
        viNextRequest[i] = bRequest ? static_cast<long>(i) : viNextRequest[i + 1];
    }
    for (auto& entryReplies : pExchanges->mapTelemetry)
        for (RECORDED_REPLY& reply : entryReplies.second)
            reply.iReached = viNextRequest[static_cast<size_t>(reply.iPlace) + 1] - 1;
    for (auto& entryReplies : pExchanges->mapRcode)
        std::stable_sort(entryReplies.second.begin(), entryReplies.second.end(),
                         [](const RECORDED_REPLY& a, const RECORDED_REPLY& b) { return a.iPlace < b.iPlace; });
    return true;
}
