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

// Windows reports a failed connect in the exception set, never as writable.
bool WaitConnected(SOCKET hSocket, int msTimeout, int* pnError)
{
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(hSocket, &writable);
    FD_SET(hSocket, &failed);
    timeval tv;
    tv.tv_sec = msTimeout / 1000;
    tv.tv_usec = (msTimeout % 1000) * 1000;
    if (select(0, NULL, &writable, &failed, &tv) <= 0)
        return false;
    *pnError = 0;
    if (FD_ISSET(hSocket, &failed)) {
        int cb = sizeof *pnError;
        if (getsockopt(hSocket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(pnError), &cb) == SOCKET_ERROR ||
            *pnError == 0)
            *pnError = WSAECONNREFUSED;
    }
    return true;
}

bool StartServerSockets()
{
    WSADATA wsaData;
    return WSAStartup(0x0101, &wsaData) == 0;
}
