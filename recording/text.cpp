/*
 * Formats a recording's header and its entries as single lines of printable text. FormatRecord
 * puts together an optional time, the channel, the event and, for data, the length and the bytes:
 * hexadecimal for telemetry, a quoted string for Rcode. Line breaks within the data are escaped,
 * so an entry never spreads over several lines.
 */
#include "recording/text.h"

#include "recording/record_encoder.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

// Shown of long bytes: hexadecimal bytes of the telemetry, characters of the Rcode channel.
static const size_t CB_HEX_SHOWN = 32;
static const size_t CCH_TEXT_SHOWN = 120;

std::string FormatRecordingHeader(const RECORDING_HEADER& header)
{
    // Stays as it is when gmtime cannot represent the time and returns null.
    char szStarted[32] = "an unknown time";
    const std::time_t t = static_cast<std::time_t>(header.tStarted);
    const std::tm* ptm = std::gmtime(&t);
    if (ptm != nullptr)
        std::strftime(szStarted, sizeof szStarted, "%Y-%m-%d %H:%M:%S UTC", ptm);
    char sz[160];
    std::snprintf(sz, sizeof sz, "# KEVU recording, format version %u, device %u.%u.%u.%u, started %s",
                  static_cast<unsigned>(header.nVersion), header.abDevice[0], header.abDevice[1], header.abDevice[2],
                  header.abDevice[3], szStarted);
    return sz;
}

// Two digits a byte, high half first: 0x1f gives 1f. cb must not exceed the vector's size.
static std::string Hex(const std::vector<BYTE>& vb, size_t cb)
{
    static const char szDigits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < cb; ++i) {
        s += szDigits[vb[i] >> 4];
        s += szDigits[vb[i] & 15];
    }
    return s;
}

// Escapes in the manner of a C string literal; bytes outside printable ASCII become \x and two
// digits, so 0x80 reads \x80. cb may cut the data short but must not exceed its size.
static std::string QuotedText(const std::vector<BYTE>& vb, size_t cb)
{
    std::string s = "\"";
    for (size_t i = 0; i < cb; ++i) {
        const BYTE b = vb[i];
        // A digit after a NUL would read as part of an octal escape: \000 then stands whole.
        if (b == '\0')
            s += i + 1 < cb && vb[i + 1] >= '0' && vb[i + 1] <= '9' ? "\\000" : "\\0";
        else if (b == '\r')
            s += "\\r";
        else if (b == '\n')
            s += "\\n";
        else if (b == '\t')
            s += "\\t";
        else if (b == '"' || b == '\\')
            s += std::string("\\") + static_cast<char>(b);
        else if (b >= 32 && b < 127)
            s += static_cast<char>(b);
        else {
            char szEscape[8];
            std::snprintf(szEscape, sizeof szEscape, "\\x%02x", b);
            s += szEscape;
        }
    }
    return s + "\"";
}

static const char* EventText(const RECORD_ENTRY& entry)
{
    switch (entry.kind) {
    case RECORD_OPEN: return "open";
    case RECORD_CLOSE: return entry.direction == FROM_DEVICE ? "closed by the device" : "closed by the program";
    case RECORD_REFUSED: return "refused by the device";
    // Data records end up here, shown by an arrow for their direction.
    default: return entry.direction == FROM_DEVICE ? "<-" : "->";
    }
}

std::string FormatRecord(const RECORD_ENTRY& entry, bool bTimes, bool bAllBytes)
{
    std::string sLine;
    if (bTimes) {
        char szTime[32];
        // The fraction is padded to six digits: 1050000 us gives 1.050000.
        std::snprintf(szTime, sizeof szTime, "%llu.%06llu ", static_cast<unsigned long long>(entry.usTime / 1000000),
                      static_cast<unsigned long long>(entry.usTime % 1000000));
        sLine += szTime;
    }
    sLine += std::string(ChannelName(entry.channel)) + " " + EventText(entry);
    if (entry.kind != RECORD_DATA)
        return sLine;
    const std::vector<BYTE>& vb = entry.vbBytes;
    // 40 telemetry bytes are cut to 32, or 64 digits, unless all are asked for.
    const size_t cbShown = bAllBytes ? vb.size() : std::min(vb.size(), entry.channel == CHANNEL_TELEMETRY ? CB_HEX_SHOWN : CCH_TEXT_SHOWN);
    // The full length, even when fewer bytes are shown.
    sLine += " " + std::to_string(vb.size()) + " ";
    sLine += entry.channel == CHANNEL_TELEMETRY ? Hex(vb, cbShown) : QuotedText(vb, cbShown);
    if (cbShown < vb.size()) {
        char szCrc[32];
        // Taken over all the bytes, not just those shown, so that two long records with the same
        // beginning can still be told apart.
        std::snprintf(szCrc, sizeof szCrc, "... (crc32 %08lx)", static_cast<unsigned long>(Crc32(vb.data(), vb.size())));
        sLine += szCrc;
    }
    return sLine;
}
