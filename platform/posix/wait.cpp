#include "platform/platform.h"
#include "platform/posix/bsd.h"

bool WaitReadable(SOCKET hSocket, int msTimeout)
{
    return hSocket != INVALID_SOCKET && bsd::WaitReadable(static_cast<int>(hSocket), msTimeout);
}

bool WaitWritable(SOCKET hSocket, int msTimeout)
{
    return hSocket != INVALID_SOCKET && bsd::WaitWritable(static_cast<int>(hSocket), msTimeout);
}

// Nothing to start here; and it leaves the library's count of WSAStartup calls alone.
bool StartServerSockets() { return true; }
