/*
 * Parses the listening address, makes the token, and compares what a request shows with both.
 * ParseListenAddress lowers the host, and the guard's Host check relies on that, since it lowers
 * only the incoming side. The guard's checks are separate questions that change nothing, so the
 * caller must ask each one it needs.
 */
#include "tools/serve/request_guard.h"

#include "address/address_text.h"

#include <cstdio>
#include <random>

namespace {

bool IsDottedAddress(const std::string& sText)
{
    unsigned char abAddress[4];
    return ParseFourNumbers(sText.c_str(), abAddress);
}

// "NAME:PORT" into its two parts; the port as digits only, 1 to 65535.
bool SplitHostAndPort(const std::string& sText, std::string* psHost, int* pnPort)
{
    const size_t ichColon = sText.rfind(':');
    // The 6 counts the colon too: "h:65535" passes, "h:008080" does not. With five digits at most,
    // nPort below stays under 100000 and cannot overflow.
    if (ichColon == std::string::npos || ichColon == 0 || ichColon + 1 == sText.size() ||
        sText.size() - ichColon > 6)
        return false;
    int nPort = 0;
    for (size_t ich = ichColon + 1; ich < sText.size(); ++ich) {
        if (sText[ich] < '0' || sText[ich] > '9')
            return false;
        nPort = nPort * 10 + (sText[ich] - '0');
    }
    if (nPort < 1 || nPort > 65535)
        return false;
    *psHost = sText.substr(0, ichColon);
    *pnPort = nPort;
    return true;
}

std::string Lower(std::string s)
{
    for (char& ch : s)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    return s;
}

} // namespace

bool ParseListenAddress(const std::string& sText, LISTEN_ADDRESS* pAddress)
{
    LISTEN_ADDRESS address;
    if (!SplitHostAndPort(sText, &address.sHost, &address.nPort))
        return false;
    address.sHost = Lower(address.sHost);
    if (address.sHost != "localhost" && !IsDottedAddress(address.sHost))
        return false;
    *pAddress = address;
    return true;
}

bool IsLoopbackHost(const std::string& sHost)
{
    unsigned char abAddress[4];
    if (ParseFourNumbers(sHost.c_str(), abAddress))
        return abAddress[0] == 127;
    return Lower(sHost) == "localhost";
}

CRequestGuard::CRequestGuard(const LISTEN_ADDRESS& address, const std::string& sToken)
    : m_address(address), m_sToken(sToken)
{
}

bool CRequestGuard::IsHostAllowed(const std::string& sHostHeader) const
{
    std::string sHost;
    int nPort = 0;
    if (!SplitHostAndPort(sHostHeader, &sHost, &nPort)) {
        // Browsers leave out the port that the scheme implies.
        sHost = sHostHeader;
        // So a Host without a port passes only when the server listens on port 80.
        nPort = 80;
    }
    sHost = Lower(sHost);
    if (nPort != m_address.nPort)
        return false;
    if (sHost == m_address.sHost)
        return true;
    if (IsLoopbackHost(m_address.sHost))
        return sHost == "localhost" || (m_address.sHost == "localhost" && sHost == "127.0.0.1");
    return m_address.sHost == "0.0.0.0" && IsDottedAddress(sHost);
}

bool CRequestGuard::IsTokenRight(const std::string& sGiven) const
{
    if (sGiven.size() != m_sToken.size())
        return false;
    // Gathers the differing bits of all byte pairs, with no early way out of the loop.
    unsigned char bDiffer = 0;
    for (size_t ich = 0; ich < m_sToken.size(); ++ich)
        bDiffer |= static_cast<unsigned char>(sGiven[ich] ^ m_sToken[ich]);
    return bDiffer == 0;
}

bool CRequestGuard::IsSameOrigin(const std::string& sOriginHeader, const std::string& sHostHeader) const
{
    // Compares the two headers with each other, not with the listening address, so it proves
    // something only for a Host that IsHostAllowed accepts.
    return sOriginHeader.empty() || Lower(sOriginHeader) == "http://" + Lower(sHostHeader);
}

std::string MakeToken()
{
    std::random_device source;
    std::string sToken;
    for (int i = 0; i < 4; ++i) {
        // Eight digits and the terminator; the zero padding keeps each draw at full width.
        char sz[9];
        std::snprintf(sz, sizeof sz, "%08x", static_cast<unsigned int>(source()));
        sToken += sz;
    }
    return sToken;
}
