/*
 * Makes the library's exchanges with plain blocking calls on one socket. Connect opens it and, on
 * the telemetry port, trades the hello byte for the greeting; Fetch and QueryValue then each send
 * one request and read its reply before returning. Only Connect closes the socket on failure, so a
 * failed fetch or query may leave part of a reply unread.
 */
#include "bench/bare_client.h"

#include "bench/canned_peer.h"
#include "kevuh25.h"

#include <cstring>
#include <string>

CBareClient::CBareClient() : m_hSocket(INVALID_SOCKET)
{
}

CBareClient::~CBareClient()
{
    Close();
}

bool CBareClient::Connect(const BYTE* pbAddress, unsigned short nPort)
{
    Close();
    m_hSocket = socket(AF_INET, SOCK_STREAM, 0);
    if (m_hSocket == INVALID_SOCKET)
        return false;
    sockaddr_in addr;
    memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(nPort);
    memcpy(&addr.sin_addr, pbAddress, 4);
    bool bConnected = connect(m_hSocket, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != SOCKET_ERROR;
    if (bConnected && nPort == TELEMETRY_PORT) {
        const BYTE bHello = TELEMETRY_HELLO;
        BYTE abGreeting[CB_GREETING];
        // The greeting is taken off the stream, so that the next bytes read are a reply's, but its
        // content is not compared.
        bConnected = send(m_hSocket, reinterpret_cast<const char*>(&bHello), 1, 0) == 1 &&
                     ReceiveExact(abGreeting, CB_GREETING);
    }
    if (!bConnected)
        Close();
    return bConnected;
}

void CBareClient::Close()
{
    if (m_hSocket == INVALID_SOCKET)
        return;
    closesocket(m_hSocket);
    m_hSocket = INVALID_SOCKET;
}

bool CBareClient::ReceiveExact(BYTE* pb, int cb)
{
    while (cb > 0) {
        // One receive may bring fewer bytes than asked for, hence the loop; 0 means the peer
        // closed.
        const int n = recv(m_hSocket, reinterpret_cast<char*>(pb), cb, 0);
        if (n <= 0)
            return false;
        pb += n;
        cb -= n;
    }
    return true;
}

bool CBareClient::Fetch(BYTE bCommand, BYTE* pbReply, int cbPayload)
{
    if (send(m_hSocket, reinterpret_cast<const char*>(&bCommand), 1, 0) != 1 ||
        !ReceiveExact(pbReply, CB_REPLY_LENGTH + cbPayload))
        return false;
    // Low byte first: 0xC0, 0x18 and then zeros give 0x18C0, which is 6336.
    int cbLength = 0;
    for (int i = CB_REPLY_LENGTH - 1; i >= 0; --i)
        cbLength = cbLength << 8 | pbReply[i];
    return cbLength == cbPayload;
}

bool CBareClient::QueryValue()
{
    static const std::string theQuery = std::string("PRINT:%d:") + BENCH_VARIABLE;
    // The added 1 sends the NUL that ends the command.
    const int cbQuery = static_cast<int>(theQuery.size()) + 1;
    if (send(m_hSocket, theQuery.c_str(), cbQuery, 0) != cbQuery)
        return false;
    // Whatever has come, until the second NUL: the echo's and the value's.
    char achReply[256];
    // Counted across receives, as the two strings may arrive in any number of pieces; the text
    // itself is overwritten each time.
    int cNuls = 0;
    while (cNuls < 2) {
        const int n = recv(m_hSocket, achReply, sizeof achReply, 0);
        if (n <= 0)
            return false;
        for (int i = 0; i < n; ++i)
            cNuls += achReply[i] == '\0';
    }
    return true;
}
