// The most recent bytes of one of a recording's streams (a channel in one direction, across all
// its connections), which a record's reference points into. The writer and the reader keep the
// same history, so that both find the same reference bytes.
#pragma once

#include "platform/platform.h"

#include <cstdint>
#include <vector>

// How far back a reference may reach.
const std::uint32_t CB_HISTORY = 256 * 1024;

class CStreamHistory {
public:
    CStreamHistory();
    void Append(const BYTE* pb, int cb);
    // Bytes of the stream so far.
    std::uint64_t Length() const;
    // The cb bytes that begin cbDistance before the stream's end, or null when they are not all
    // in the history or reach past its end.
    const BYTE* Reference(std::uint32_t cbDistance, int cb) const;

private:
    std::vector<BYTE> m_vbKept;
    std::uint64_t m_cbTotal;
};
