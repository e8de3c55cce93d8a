/*
 * Converts the recording's numbers to and from little-endian bytes whatever the machine's own
 * order, and names channels for printed text.
 */
#include "recording/format.h"

void PutLittleEndian(BYTE* pb, std::uint64_t n, int cb)
{
    for (int i = 0; i < cb; ++i)
        pb[i] = static_cast<BYTE>(n >> (8 * i));
}

std::uint64_t GetLittleEndian(const BYTE* pb, int cb)
{
    std::uint64_t n = 0;
    for (int i = cb - 1; i >= 0; --i)
        n = (n << 8) | pb[i];
    return n;
}

const char* ChannelName(CHANNEL channel)
{
    return channel == CHANNEL_TELEMETRY ? "telemetry" : "rcode";
}
