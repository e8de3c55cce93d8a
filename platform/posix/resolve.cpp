/*
 * Looks up a host name with getaddrinfo and copies out the first IPv4 address found, leaving the
 * output untouched on failure.
 */
#include "platform/resolve.h"

#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

bool ResolveIpv4Name(const char* szName, unsigned char* pbAddress)
{
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* pResults = nullptr;
    if (getaddrinfo(szName, nullptr, &hints, &pResults) != 0 || pResults == nullptr)
        return false;
    // The AF_INET hint makes each result a sockaddr_in, so this cast holds.
    const sockaddr_in* pAddress = reinterpret_cast<const sockaddr_in*>(pResults->ai_addr);
    std::memcpy(pbAddress, &pAddress->sin_addr, 4);
    freeaddrinfo(pResults);
    return true;
}
