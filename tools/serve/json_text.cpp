#include "tools/serve/json_text.h"

#include <cstdio>

namespace {

const char REPLACEMENT_CHARACTER[] = "\xEF\xBF\xBD";

// How many bytes from pb (cbLeft of them) make one character: *pbValid tells whether it is a
// valid UTF-8 character or, when not, the longest start of one that is cut off there (a single
// byte at least), which a browser's decoder reads as one U+FFFD. Overlong forms, surrogates and
// code points past U+10FFFF are not valid.
size_t Utf8Character(const unsigned char* pb, size_t cbLeft, bool* pbValid)
{
    const unsigned char b = pb[0];
    size_t cb;
    unsigned char bSecondLow = 0x80, bSecondHigh = 0xBF;
    *pbValid = false;
    if (b < 0x80) {
        cb = 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        cb = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        cb = 3;
        if (b == 0xE0)
            bSecondLow = 0xA0;
        else if (b == 0xED)
            bSecondHigh = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        cb = 4;
        if (b == 0xF0)
            bSecondLow = 0x90;
        else if (b == 0xF4)
            bSecondHigh = 0x8F;
    } else {
        return 1;
    }
    for (size_t i = 1; i < cb; ++i) {
        const unsigned char bLow = i == 1 ? bSecondLow : 0x80, bHigh = i == 1 ? bSecondHigh : 0xBF;
        if (i == cbLeft || pb[i] < bLow || pb[i] > bHigh)
            return i;
    }
    *pbValid = true;
    return cb;
}

} // namespace

std::string JsonString(const std::string& s)
{
    std::string sJson = "\"";
    const unsigned char* pb = reinterpret_cast<const unsigned char*>(s.data());
    for (size_t i = 0; i < s.size();) {
        const unsigned char b = pb[i];
        if (b == '"' || b == '\\') {
            sJson += '\\';
            sJson += static_cast<char>(b);
            ++i;
        } else if (b < 0x20 || b == 0x7f) {
            char sz[8];
            std::snprintf(sz, sizeof sz, "\\u%04x", b);
            sJson += sz;
            ++i;
        } else {
            bool bValid;
            const size_t cb = Utf8Character(pb + i, s.size() - i, &bValid);
            if (bValid)
                sJson.append(s, i, cb);
            else
                sJson += REPLACEMENT_CHARACTER;
            i += cb;
        }
    }
    return sJson + "\"";
}
