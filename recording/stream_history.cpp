/*
 * Keeps a stream's recent bytes in one contiguous buffer and counts its whole length, which
 * trimming does not reduce.
 */
#include "recording/stream_history.h"

CStreamHistory::CStreamHistory() : m_cbTotal(0)
{
}

void CStreamHistory::Append(const BYTE* pb, int cb)
{
    m_vbKept.insert(m_vbKept.end(), pb, pb + cb);
    m_cbTotal += static_cast<std::uint64_t>(cb);
    // Trimmed only now and then, so that the copying stays small beside the appending.
    if (m_vbKept.size() > 2 * CB_HISTORY)
        m_vbKept.erase(m_vbKept.begin(), m_vbKept.end() - CB_HISTORY);
}

std::uint64_t CStreamHistory::Length() const
{
    return m_cbTotal;
}

const BYTE* CStreamHistory::Reference(std::uint32_t cbDistance, int cb) const
{
    if (cbDistance == 0 || cbDistance > CB_HISTORY || cbDistance > m_vbKept.size() || cb < 0 ||
        static_cast<std::uint32_t>(cb) > cbDistance)
        return nullptr;
    // With 1000 bytes kept, distance 300 points at index 700; cb may then be 300 at most.
    return m_vbKept.data() + (m_vbKept.size() - cbDistance);
}
