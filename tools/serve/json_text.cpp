#include "tools/serve/json_text.h"

#include <cstdio>

std::string JsonString(const std::string& s)
{
    std::string sJson = "\"";
    for (const char ch : s) {
        const unsigned char b = static_cast<unsigned char>(ch);
        if (ch == '"' || ch == '\\') {
            sJson += '\\';
            sJson += ch;
        } else if (b >= 0x20 && b < 0x7f) {
            sJson += ch;
        } else {
            char sz[8];
            std::snprintf(sz, sizeof sz, "\\u%04x", b);
            sJson += sz;
        }
    }
    return sJson + "\"";
}
