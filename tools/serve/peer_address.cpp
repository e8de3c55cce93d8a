/*
 * Asks the socket for its peer and writes the IPv4 address as text; when getpeername fails, the
 * preset "?" is returned.
 */
#include "tools/serve/peer_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

std::string PeerAddress(unsigned int hSocket)
{
    sockaddr_in peer = {};
    socklen_t cbPeer = sizeof peer;
    char szAddress[INET_ADDRSTRLEN] = "?";
    if (getpeername(static_cast<int>(hSocket), reinterpret_cast<sockaddr*>(&peer), &cbPeer) == 0)
        inet_ntop(AF_INET, &peer.sin_addr, szAddress, sizeof szAddress);
    return szAddress;
}
