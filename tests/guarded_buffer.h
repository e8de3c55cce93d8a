// A caller's buffer with guard bytes on both sides, everything set to a known pattern first, so
// that a test sees any write past the stated size and whether the call wrote anything at all.
#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <vector>

class CGuardedBuffer {
public:
    explicit CGuardedBuffer(size_t cb) : m_cb(cb), m_vbBefore(cb + 2 * CB_GUARD)
    {
        // Not one value repeated: a write of the pattern's byte at a shifted place still shows.
        for (size_t i = 0; i < m_vbBefore.size(); ++i)
            m_vbBefore[i] = static_cast<BYTE>(i * 37 + 11);
        m_vb = m_vbBefore;
    }

    BYTE* Data() { return m_vb.data() + CB_GUARD; }
    size_t Size() const { return m_cb; }
    BYTE operator[](size_t i) const { return m_vb[CB_GUARD + i]; }
    // Byte i of the buffer as it was before the call.
    BYTE Before(size_t i) const { return m_vbBefore[CB_GUARD + i]; }

    // Nothing outside the stated size was written.
    bool GuardsIntact() const
    {
        for (size_t i = 0; i < CB_GUARD; ++i)
            if (m_vb[i] != m_vbBefore[i] || m_vb[CB_GUARD + m_cb + i] != m_vbBefore[CB_GUARD + m_cb + i])
                return false;
        return true;
    }
    // Nothing at all was written.
    bool Untouched() const { return m_vb == m_vbBefore; }
    // Bytes from offset ib on are as they were before the call.
    bool UntouchedFrom(size_t ib) const
    {
        for (size_t i = ib; i < m_cb; ++i)
            if ((*this)[i] != Before(i))
                return false;
        return true;
    }

private:
    static const size_t CB_GUARD = 64;
    size_t m_cb;
    std::vector<BYTE> m_vbBefore;
    std::vector<BYTE> m_vb;
};
