// The bare client: the same requests and replies as the library's fetches and value query, on a
// plain blocking socket, with nothing else (no purge, no receive window, no checks beyond the
// length). Built with the same compiler and options as the library, on the same sockets.
#pragma once

#include "platform/platform.h"

class CBareClient {
public:
    CBareClient();
    ~CBareClient();
    CBareClient(const CBareClient&) = delete;
    CBareClient& operator=(const CBareClient&) = delete;

    // Connects to the port; for the telemetry port, also asks for and takes the greeting.
    bool Connect(const BYTE* pbAddress, unsigned short nPort);
    void Close();

    // Sends the command byte and takes the length and cbPayload bytes, asking for all of them at
    // each receive, into pbReply (CB_REPLY_LENGTH + cbPayload bytes).
    bool Fetch(BYTE bCommand, BYTE* pbReply, int cbPayload);
    // Sends the query of BENCH_VARIABLE with its NUL and takes the two strings of its reply.
    bool QueryValue();

private:
    bool ReceiveExact(BYTE* pb, int cb);

    SOCKET m_hSocket;
};
