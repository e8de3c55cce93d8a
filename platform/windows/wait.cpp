/*
 * Waits for one socket with select and a millisecond limit, and starts Windows Sockets, which has
 * to succeed before either wait can work.
 */
#include "platform/platform.h"

static bool WaitFor(SOCKET hSocket, bool bWritable, int msTimeout)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(hSocket, &set);
    timeval tv;
    // 1500 ms becomes 1 s and 500000 us.
    tv.tv_sec = msTimeout / 1000;
    tv.tv_usec = (msTimeout % 1000) * 1000;
    // A time-out and a failed select both give false.
    return select(0, bWritable ? NULL : &set, bWritable ? &set : NULL, NULL, &tv) > 0;
}

bool WaitReadable(SOCKET hSocket, int msTimeout) { return WaitFor(hSocket, false, msTimeout); }

bool WaitWritable(SOCKET hSocket, int msTimeout) { return WaitFor(hSocket, true, msTimeout); }

bool StartServerSockets()
{
    WSADATA wsaData;
    return WSAStartup(0x0101, &wsaData) == 0;
}
