/*
 * Keeps guard, body and guard in one vector and computes what each byte should hold from its
 * index, so the checks need no saved copy.
 */
#include "fuzz/guarded_buffer.h"

#include <cstring>

CGuardedBuffer::CGuardedBuffer(size_t cb) : m_cb(cb), m_vb(cb + 2 * CB_GUARD)
{
    for (size_t i = 0; i < CB_GUARD; ++i) {
        m_vb[i] = GuardByte(i);
        m_vb[CB_GUARD + m_cb + i] = GuardByte(i);
    }
    Refill();
}

unsigned char CGuardedBuffer::Pattern(size_t i)
{
    // The odd factor gives 256 bytes in a row distinct values: 77, 228, then 379 - 256 = 123. A
    // write that happens to store the pattern's own value goes unnoticed.
    return static_cast<unsigned char>(i * 151 + 77);
}

unsigned char CGuardedBuffer::GuardByte(size_t i)
{
    return static_cast<unsigned char>(i * 89 + 203);
}

void CGuardedBuffer::Refill()
{
    for (size_t i = 0; i < m_cb; ++i)
        Body()[i] = Pattern(i);
}

bool CGuardedBuffer::GuardsIntact() const
{
    for (size_t i = 0; i < CB_GUARD; ++i)
        if (m_vb[i] != GuardByte(i) || m_vb[CB_GUARD + m_cb + i] != GuardByte(i))
            return false;
    return true;
}

bool CGuardedBuffer::IsUntouchedFrom(size_t ib) const
{
    for (size_t i = ib; i < m_cb; ++i)
        if (Body()[i] != Pattern(i))
            return false;
    return true;
}

bool CGuardedBuffer::Holds(const void* pb, size_t cb) const
{
    // The size test comes first, so memcmp never reads past the body.
    return cb <= m_cb && std::memcmp(Body(), pb, cb) == 0 && IsUntouchedFrom(cb);
}

bool CGuardedBuffer::HoldsPrefixOf(const void* pb, size_t cb) const
{
    // Past the longest prefix that matches, only the pattern may be left.
    const unsigned char* pbExpected = static_cast<const unsigned char*>(pb);
    size_t ib = 0;
    while (ib < cb && ib < m_cb && Body()[ib] == pbExpected[ib])
        ++ib;
    // With 3 matching bytes, everything from index 3 on must still be pattern.
    return IsUntouchedFrom(ib);
}
