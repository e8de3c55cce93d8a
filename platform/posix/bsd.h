// The system's socket calls behind plain types, so that the stand-in, which declares the Windows
// functions of the same names, can call them. Failures return -1 with errno set.
#pragma once

#include <cstddef>

namespace bsd {

int StreamSocket();
// pbAddress: 4 bytes in written order; nPort in network order, as in a Windows socket address.
int Connect(int fd, const unsigned char* pbAddress, unsigned short nPort);
int Bind(int fd, const unsigned char* pbAddress, unsigned short nPort);
int Listen(int fd, int nBacklog);
int Accept(int fd);
// nFlags: 0, or MSG_PEEK of Windows Sockets, which leaves the bytes waiting.
long Receive(int fd, void* pb, size_t cb, int nFlags);
// Never raises SIGPIPE when the peer has gone.
long Send(int fd, const void* pb, size_t cb, int nFlags);
// nHow: 0 receive, 1 send, 2 both.
int Shutdown(int fd, int nHow);
int Close(int fd);
int SetNonBlocking(int fd, bool bNonBlocking);
int SetReuseAddress(int fd, int nValue);
int SetNoDelay(int fd, int nValue);
// On with 0 seconds: close resets the connection rather than ending it in order.
int SetLinger(int fd, bool bOn, int nSeconds);
// The error a non-blocking connect ended with (an errno value), 0 when it connected, or -1.
int PendingError(int fd);
// The bytes waiting to be received, or -1.
long BytesWaiting(int fd);
bool WaitReadable(int fd, int msTimeout);
bool WaitWritable(int fd, int msTimeout);

} // namespace bsd
