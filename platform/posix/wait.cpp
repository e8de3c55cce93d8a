#include "platform/platform.h"
#include "platform/posix/bsd.h"
#include "platform/posix/test_seam.h"

bool WaitReadable(SOCKET hSocket, int msTimeout)
{
    return hSocket != INVALID_SOCKET && bsd::WaitReadable(static_cast<int>(hSocket), msTimeout);
}

bool WaitWritable(SOCKET hSocket, int msTimeout)
{
    return hSocket != INVALID_SOCKET && bsd::WaitWritable(static_cast<int>(hSocket), msTimeout);
}

bool WaitConnected(SOCKET hSocket, int msTimeout, int* pnError)
{
    // A connect that failed is reported as writable too, with its error pending.
    if (!WaitWritable(hSocket, msTimeout))
        return false;
    int cb = sizeof *pnError;
    if (getsockopt(hSocket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(pnError), &cb) == SOCKET_ERROR)
        *pnError = WSAGetLastError();
    if (*pnError == 0)
        winapi_seam::Connected();
    return true;
}

// Nothing to start here; and it leaves the library's count of WSAStartup calls alone.
bool StartServerSockets() { return true; }
