#include "platform/platform.h"

bool WaitReadable(SOCKET hSocket, int msTimeout)
{
    fd_set setRead;
    FD_ZERO(&setRead);
    FD_SET(hSocket, &setRead);
    timeval tv;
    tv.tv_sec = msTimeout / 1000;
    tv.tv_usec = (msTimeout % 1000) * 1000;
    return select(0, &setRead, NULL, NULL, &tv) > 0;
}

bool StartServerSockets()
{
    WSADATA wsaData;
    return WSAStartup(0x0101, &wsaData) == 0;
}
