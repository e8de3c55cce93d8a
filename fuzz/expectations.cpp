/*
 * Works out from the device's record what the client must have produced, and compares the two. For
 * a fetch the calls build on each other: FetchExchanges checks the requests and picks the last
 * exchange, Delivered says whether that exchange holds an acceptable reply, and CheckReceivedInto
 * compares the caller's buffer with its payload. The picture functions share one layout, bottom-up
 * rows of blue, green and red bytes without padding, which MergedPicture writes and DcShows reads.
 * Nothing is kept between calls.
 */
#include "fuzz/expectations.h"

#include "fuzz/fuzz_check.h"

#include <climits>

namespace {

// The colours of the eight detection channels (COLORREF, red in the low byte) and the grey of
// cells where none is detected.
const unsigned int CHANNEL_COLOURS[8] = {
    0x0000FF, 0x9251FF, 0x000000, 0x000000, 0xFF7287, 0x36FF97, 0x5879B4, 0x000000,
};
const unsigned int BACKGROUND_COLOUR = 0xC0C0C0;

} // namespace

bool Holds(const CGuardedBuffer& buffer, const void* pb, size_t cb)
{
    // A buffer shorter than cb fails at the first missing byte instead of being read past its end.
    const BYTE* pbExpected = static_cast<const BYTE*>(pb);
    for (size_t i = 0; i < cb; ++i)
        if (i >= buffer.Size() || buffer[i] != pbExpected[i])
            return false;
    return buffer.UntouchedFrom(cb);
}

bool HoldsPrefixOf(const CGuardedBuffer& buffer, const void* pb, size_t cb)
{
    // Past the longest prefix that matches, only untouched bytes may follow.
    const BYTE* pbExpected = static_cast<const BYTE*>(pb);
    size_t ib = 0;
    // An unwritten byte that happens to equal the payload only lengthens the match, which does no
    // harm, as the bytes after it must still be untouched.
    while (ib < cb && ib < buffer.Size() && buffer[ib] == pbExpected[ib])
        ++ib;
    return buffer.UntouchedFrom(ib);
}

std::vector<BYTE> MergedPicture(const BYTE* pbMap)
{
    std::vector<BYTE> vb(static_cast<size_t>(CX_MAP) * CY_MAP * 3);
    for (int y = 0; y < CY_MAP; ++y) {
        for (int x = 0; x < CX_MAP; ++x) {
            const BYTE bCell = pbMap[y * CX_MAP + x];
            unsigned int rgb = BACKGROUND_COLOUR;
            // Counting down lets the lowest set channel assign last: cell 0x06 takes channel 2's
            // colour, then channel 1's, and ends as 0x9251FF, stored as bytes 92 51 FF.
            for (int iChannel = 7; iChannel >= 0; --iChannel)
                if (bCell & (1 << iChannel))
                    rgb = CHANNEL_COLOURS[iChannel];
            // Map row 0 is the top row, so it goes to the last bitmap row, from byte 71 * 88 * 3 =
            // 18744.
            BYTE* pb = &vb[(static_cast<size_t>(CY_MAP - 1 - y) * CX_MAP + x) * 3];
            pb[0] = static_cast<BYTE>(rgb >> 16);
            pb[1] = static_cast<BYTE>(rgb >> 8);
            pb[2] = static_cast<BYTE>(rgb);
        }
    }
    return vb;
}

bool AtoiValue(const std::string& s, long long* pll)
{
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r')))
        ++i;
    const bool bNegative = i < s.size() && s[i] == '-';
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        ++i;
    long long ll = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        ll = ll * 10 + (s[i] - '0');
        // One more than INT_MAX must pass here because "-2147483648" is valid; the check after the
        // sign rejects the positive 2147483648. Stopping at once also keeps ll from overflowing on
        // long digit runs.
        if (ll > static_cast<long long>(INT_MAX) + 1)
            return false;
    }
    ll = bNegative ? -ll : ll;
    if (ll > INT_MAX)
        return false;
    *pll = ll;
    return true;
}

rcword LowWord(long long ll)
{
    // The number wraps rather than saturates: 65787 (0x100FB) gives 251.
    return static_cast<rcword>(static_cast<unsigned short>(static_cast<unsigned long long>(ll) & 0xFFFF));
}

bool IsGoodGreeting(const std::string& sGreeting)
{
    // The compared 8 bytes include the terminating NUL. The order of the tests keeps a short
    // greeting from being indexed past its end.
    return sGreeting.compare(0, 8, std::string("Nimbrel", 8)) == 0 && sGreeting[8] == 2 &&
           static_cast<unsigned char>(sGreeting[9]) >= 51;
}

const TelemetryExchange* FetchExchanges(const DeviceRecord& record, unsigned char bCommand, int cTries)
{
    const std::vector<TelemetryExchange>& exchanges = record.telemetry;
    FUZZ_CHECK(exchanges.size() <= static_cast<size_t>(cTries), "a fetch asks at most 11 times");
    FUZZ_CHECK(record.rcode.empty() && !record.bGreetingAsked, "a fetch uses the telemetry channel only");
    for (size_t i = 0; i < exchanges.size(); ++i) {
        FUZZ_CHECK(exchanges[i].bCommand == bCommand, "a fetch sends its own command byte");
        if (i + 1 < exchanges.size())
            FUZZ_CHECK(exchanges[i].bComplete && exchanges[i].nLength == 0,
                       "a fetch asks again only after an empty reply");
    }
    if (exchanges.empty())
        return nullptr;
    const TelemetryExchange& last = exchanges.back();
    if (last.bComplete && last.nLength == 0)
        FUZZ_CHECK(exchanges.size() == static_cast<size_t>(cTries),
                   "a fetch gives up on empty replies only after 11 tries");
    // Points into the caller's record, so it is valid only as long as that record lives.
    return &last;
}

bool Delivered(const TelemetryExchange* pExchange, int nFirst, int nLast)
{
    return pExchange != nullptr && pExchange->bComplete && pExchange->nLength >= nFirst && pExchange->nLength <= nLast;
}

void CheckReceivedInto(const CGuardedBuffer& buffer, const TelemetryExchange* pExchange, bool bSucceeded,
                       const char* szPromise)
{
    // Success requires a non-null exchange, so callers compare the result with Delivered first.
    if (bSucceeded)
        FUZZ_CHECK(Holds(buffer, pExchange->sPayload.data(), pExchange->sPayload.size()), szPromise);
    else if (pExchange != nullptr && pExchange->bAccepted)
        FUZZ_CHECK(HoldsPrefixOf(buffer, pExchange->sPayload.data(), pExchange->sPayload.size()), szPromise);
    else
        FUZZ_CHECK(buffer.Untouched(), szPromise);
}

bool DcShows(HDC hdc, int cxDc, int cyDc, BYTE bFill, const BYTE* pbPicture, int cx, int cy)
{
    for (int y = 0; y < cyDc; ++y) {
        for (int x = 0; x < cxDc; ++x) {
            COLORREF rgbExpected = RGB(bFill, bFill, bFill);
            if (pbPicture != nullptr && x < cx && y < cy) {
                // Screen row 0 is read from the picture's last row.
                const BYTE* pb = pbPicture + (static_cast<size_t>(cy - 1 - y) * cx + x) * 3;
                rgbExpected = RGB(pb[2], pb[1], pb[0]);
            }
            if (GetPixel(hdc, x, y) != rgbExpected)
                return false;
        }
    }
    return true;
}
