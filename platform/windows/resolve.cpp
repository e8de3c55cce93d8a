// Windows Sockets 2's resolver; this file alone includes its headers, which cannot stand beside
// the Windows Sockets 1.1 header that the rest of the library uses.
#include "platform/resolve.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

bool ResolveIpv4Name(const char* szName, unsigned char* pbAddress)
{
    // The resolver needs the sockets started in this process; each start is paired with its end.
    WSADATA wsaData;
    if (WSAStartup(MAKEWORD(2, 2), &wsaData) != 0)
        return false;
    addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* pResults = nullptr;
    const bool bFound = getaddrinfo(szName, nullptr, &hints, &pResults) == 0 && pResults != nullptr;
    if (bFound)
        std::memcpy(pbAddress, &reinterpret_cast<const sockaddr_in*>(pResults->ai_addr)->sin_addr, 4);
    if (pResults != nullptr)
        freeaddrinfo(pResults);
    WSACleanup();
    return bFound;
}
