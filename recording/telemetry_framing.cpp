/*
 * Follows one telemetry connection byte by byte. Requests queue up as they are sent, and replies
 * are matched to them in order, the front request being the one now answered. That request also
 * decides how a reply is measured: a greeting has a fixed length, others begin with a length word.
 * Requests therefore have to be added before the replies they cause. Once a length is out of
 * range, the framing stays lost and only counts bytes.
 */
#include "recording/telemetry_framing.h"

#include "recording/format.h"

#include <cstring>

CTelemetryFraming::CTelemetryFraming(std::uint64_t cbDeviceStream)
    : m_bArrayNumberDue(false), m_bLost(false), m_cbDevice(cbDeviceStream), m_cbReplyStart(cbDeviceStream),
      m_cbReplyTotal(0), m_abHeader()
{
}

void CTelemetryFraming::AddRequestBytes(const BYTE* pb, int cb, std::uint64_t usTime)
{
    for (int i = 0; i < cb; ++i) {
        // The flag outlives the call, so an array's number is still taken as such when it arrives
        // in a later piece.
        if (m_bArrayNumberDue) {
            // Unless the device answered the array read before its number came.
            if (!m_requests.empty())
                m_requests.back().bArray = pb[i];
            m_bArrayNumberDue = false;
            continue;
        }
        m_requests.push_back(TELEMETRY_REQUEST{pb[i], 0, usTime});
        m_bArrayNumberDue = pb[i] == TELEMETRY_ARRAY;
    }
}

bool CTelemetryFraming::IsLost() const
{
    return m_bLost;
}

std::uint32_t CTelemetryFraming::TotalOf(const BYTE* pbHeader) const
{
    if (!m_requests.empty() && m_requests.front().bCommand == TELEMETRY_HELLO)
        return CB_GREETING;
    // Read as signed, so a word with its top bit set is refused as negative. A payload of 31700
    // gives 31704 in all.
    const std::int32_t cbPayload = static_cast<std::int32_t>(GetLittleEndian(pbHeader, CB_REPLY_LENGTH));
    if (cbPayload < 0 || static_cast<std::uint32_t>(cbPayload) > CB_FRAMED_PAYLOAD_MAX)
        return 0;
    return CB_REPLY_LENGTH + static_cast<std::uint32_t>(cbPayload);
}

bool CTelemetryFraming::AddReplyByte(BYTE b, FRAMED_REPLY* pReply)
{
    if (m_bLost) {
        ++m_cbDevice;
        return false;
    }
    const std::uint64_t cbIn = m_cbDevice - m_cbReplyStart;
    if (cbIn < CB_REPLY_LENGTH)
        m_abHeader[cbIn] = b;
    ++m_cbDevice;
    const bool bGreeting = !m_requests.empty() && m_requests.front().bCommand == TELEMETRY_HELLO;
    // A total of 0 means not known yet. A greeting's is known from its first byte, any other
    // reply's from its fourth; an empty payload thus completes the reply at once.
    if (m_cbReplyTotal == 0 && (bGreeting || cbIn + 1 == CB_REPLY_LENGTH)) {
        m_cbReplyTotal = TotalOf(m_abHeader);
        if (m_cbReplyTotal == 0) {
            m_bLost = true;
            return false;
        }
    }
    if (m_cbReplyTotal == 0 || m_cbDevice - m_cbReplyStart < m_cbReplyTotal)
        return false;
    pReply->bRequested = !m_requests.empty();
    pReply->request = pReply->bRequested ? m_requests.front() : TELEMETRY_REQUEST{0, 0, 0};
    pReply->cbStart = m_cbReplyStart;
    pReply->cbTotal = m_cbReplyTotal;
    if (!m_requests.empty())
        m_requests.pop_front();
    // The next reply begins right behind this one, with its length unknown again.
    m_cbReplyStart = m_cbDevice;
    m_cbReplyTotal = 0;
    return true;
}

bool CTelemetryFraming::CurrentReply(const BYTE* pb, int cb, std::uint64_t* pcbStart, std::uint32_t* pcbTotal) const
{
    if (m_bLost)
        return false;
    std::uint32_t cbTotal = m_cbReplyTotal;
    if (cbTotal == 0) {
        // The length word may be partly here already and partly in the coming bytes.
        const std::uint64_t cbIn = m_cbDevice - m_cbReplyStart;
        // cbIn is below 4 here: the fourth byte either settles the total or loses the framing, so
        // the copy fits. With 1 byte held, 3 coming bytes complete the word.
        BYTE abHeader[CB_REPLY_LENGTH];
        std::memcpy(abHeader, m_abHeader, static_cast<size_t>(cbIn));
        const bool bGreeting = !m_requests.empty() && m_requests.front().bCommand == TELEMETRY_HELLO;
        if (!bGreeting && cbIn + static_cast<std::uint64_t>(cb) < CB_REPLY_LENGTH)
            return false;
        if (!bGreeting)
            std::memcpy(abHeader + cbIn, pb, static_cast<size_t>(CB_REPLY_LENGTH - cbIn));
        cbTotal = TotalOf(abHeader);
        if (cbTotal == 0)
            return false;
    }
    *pcbStart = m_cbReplyStart;
    *pcbTotal = cbTotal;
    return true;
}
