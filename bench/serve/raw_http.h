// HTTP/1.1 as a client speaks it, byte for byte, on a plain socket of the system: for kevu
// serve's benchmark and tests, which send what no ordinary client would (a head that never ends,
// a body that never ends, nothing at all). Sockets are plain descriptors, so that callers need
// not see the system's socket headers.
#pragma once

#include <string>

// A connection to sHost:nPort whose sends and receives wait at most secondsWait; -1 when none.
int ConnectTo(const std::string& sHost, int nPort, int secondsWait = 10);
void CloseConnection(int fd);
bool SendAll(int fd, const std::string& s);
std::string HostHeader(const std::string& sHost, int nPort);

struct RAW_RESPONSE {
    int nStatus = 0;
    std::string sHead;
    std::string sBody;
    // The value of a header field of the head, or an empty text.
    std::string Header(const std::string& sName) const;
};

// Reads one response from fd; *psBuffered keeps what came after it, for the next. False when the
// connection closed or failed first.
bool ReadResponse(int fd, std::string* psBuffered, RAW_RESPONSE* pResponse);
// Waits up to ms for the peer to close fd (an end, or a reset), taking what it sends meanwhile
// into *psReceived; false when it is still open then.
bool WaitForClose(int fd, int ms, std::string* psReceived);
// As WaitForClose, while sending sTrickle over and over, a piece whenever msEvery has passed
// since the last (0: as fast as the peer takes them), without ever waiting for room to send.
bool TrickleUntilClosed(int fd, const std::string& sTrickle, int msEvery, int ms, std::string* psReceived);
// A socket of this process's own that listens at sHost:nPort, as another program's would, with
// SO_REUSEADDR and SO_REUSEPORT when asked; -1 when it cannot.
int ListenAt(const std::string& sHost, int nPort, bool bReuseAddress, bool bReusePort);
