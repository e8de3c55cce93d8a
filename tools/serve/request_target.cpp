/*
 * Splits a request's target at its first '?' into a path and a map of parameters. The query is cut
 * at '&' and '=' before its parts are decoded, so an escaped separator stays inside its name or
 * value. The path is kept as sent, escapes included.
 */
#include "tools/serve/request_target.h"

namespace {

int HexDigit(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

// A query's part with its escapes (%XX, and + for a space) decoded.
bool Decode(const std::string& s, std::string* psDecoded)
{
    std::string sDecoded;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            sDecoded += ' ';
        } else if (s[i] != '%') {
            sDecoded += s[i];
        } else {
            // Both digits must be there: in "a%4" i is 1 and i + 2 equals the size, 3, so it is
            // refused. "%41" gives 16 * 4 + 1 = 65, an 'A'.
            if (i + 2 >= s.size())
                return false;
            const int nHigh = HexDigit(s[i + 1]), nLow = HexDigit(s[i + 2]);
            if (nHigh < 0 || nLow < 0)
                return false;
            sDecoded += static_cast<char>(16 * nHigh + nLow);
            i += 2;
        }
    }
    *psDecoded = sDecoded;
    return true;
}

} // namespace

std::string REQUEST_TARGET::Param(const std::string& sName) const
{
    // An absent parameter and one given without a value look the same to the caller.
    const auto it = params.find(sName);
    return it == params.end() ? std::string() : it->second;
}

bool ParseRequestTarget(const std::string& sTarget, REQUEST_TARGET* pTarget)
{
    if (sTarget.empty() || sTarget[0] != '/')
        return false;
    REQUEST_TARGET target;
    const size_t ichQuery = sTarget.find('?');
    target.sPath = sTarget.substr(0, ichQuery);
    if (ichQuery != std::string::npos) {
        const std::string sQuery = sTarget.substr(ichQuery + 1);
        // After the last part ichStart becomes size + 1, which ends the loop. An empty part, as in
        // "a=1&&b=2", yields an empty name and is skipped.
        for (size_t ichStart = 0; ichStart <= sQuery.size();) {
            size_t ichEnd = sQuery.find('&', ichStart);
            if (ichEnd == std::string::npos)
                ichEnd = sQuery.size();
            const std::string sPart = sQuery.substr(ichStart, ichEnd - ichStart);
            // Only the first '=' divides: "a=b=c" gives a the value "b=c".
            const size_t ichEquals = sPart.find('=');
            std::string sName, sValue;
            if (!Decode(sPart.substr(0, ichEquals), &sName) ||
                !Decode(ichEquals == std::string::npos ? "" : sPart.substr(ichEquals + 1), &sValue))
                return false;
            if (!sName.empty())
                target.params.emplace(sName, sValue);
            ichStart = ichEnd + 1;
        }
    }
    *pTarget = target;
    return true;
}
