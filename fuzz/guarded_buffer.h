// A caller's buffer with guard bytes on both sides, its bytes filled with a known pattern
// beforehand, so that afterwards a write past its size shows, and so does which bytes were written.
#pragma once

#include <cstddef>
#include <vector>

class CGuardedBuffer {
public:
    explicit CGuardedBuffer(size_t cb);

    unsigned char* Body() { return m_vb.data() + CB_GUARD; }
    const unsigned char* Body() const { return m_vb.data() + CB_GUARD; }
    size_t Size() const { return m_cb; }

    // What byte i of a buffer holds before the operation (also used for the device context).
    static unsigned char Pattern(size_t i);
    // Fills the body with the pattern again.
    void Refill();

    bool GuardsIntact() const;
    // Bytes ib and after still hold the pattern.
    bool IsUntouchedFrom(size_t ib) const;
    // The body begins with the cb bytes pb and holds the pattern after them.
    bool Holds(const void* pb, size_t cb) const;
    // The body holds some first bytes of pb (maybe none, at most cb) and the pattern after them:
    // what a receive straight into the buffer leaves however early it failed.
    bool HoldsPrefixOf(const void* pb, size_t cb) const;

private:
    static const size_t CB_GUARD = 64;
    static unsigned char GuardByte(size_t i);

    size_t m_cb;
    std::vector<unsigned char> m_vb;
};
