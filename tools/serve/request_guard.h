// What a request must show before the server acts on it: a Host that names the listening address
// (so that a page on another site, reaching us through a name it rebinds to our address, is
// refused), the token printed at start, and for requests that change something, no other origin.
#pragma once

#include <string>

struct LISTEN_ADDRESS {
    std::string sHost;
    int nPort;
};

// "HOST:PORT" with PORT 1 to 65535; HOST a dotted IPv4 address, "localhost" or "0.0.0.0". False,
// with *pAddress untouched, for anything else.
bool ParseListenAddress(const std::string& sText, LISTEN_ADDRESS* pAddress);
// True for 127.0.0.0/8 and "localhost": only programs of this machine can reach the server.
bool IsLoopbackHost(const std::string& sHost);

class CRequestGuard {
public:
    CRequestGuard(const LISTEN_ADDRESS& address, const std::string& sToken);

    // The Host header names the listening address with its port: the address itself, "localhost"
    // for a loopback one, or, on 0.0.0.0, any IPv4 address (an address is no name a page can
    // rebind).
    bool IsHostAllowed(const std::string& sHostHeader) const;
    // The token, compared in time that does not depend on where it first differs.
    bool IsTokenRight(const std::string& sGiven) const;
    // No Origin header (a request that no page made), or the server's own origin for that Host.
    bool IsSameOrigin(const std::string& sOriginHeader, const std::string& sHostHeader) const;

private:
    LISTEN_ADDRESS m_address;
    std::string m_sToken;
};

// 128 random bits as 32 lower-case hexadecimal digits, from the system's random source.
std::string MakeToken();
