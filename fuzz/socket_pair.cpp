/*
 * Wraps the system's socket and signal calls behind plain ints and strings, leaving both
 * descriptors for the caller to close.
 */
#include "fuzz/socket_pair.h"

#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <sys/socket.h>

bool MakeSocketPair(int* pfdClient, int* pfdServer)
{
    int afd[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, afd) != 0)
        return false;
    *pfdClient = afd[0];
    *pfdServer = afd[1];
    return true;
}

void BlockSignalsOfThread()
{
    sigset_t setAll;
    sigfillset(&setAll);
    // The mask covers the calling thread alone, so the server's thread must call this itself.
    pthread_sigmask(SIG_BLOCK, &setAll, nullptr);
}

bool ReceiveToEnd(int fd, std::string* ps)
{
    char ach[65536];
    for (;;) {
        // An interrupted call is retried; bytes received before a failure stay in *ps.
        const ssize_t cb = recv(fd, ach, sizeof ach, 0);
        if (cb > 0)
            ps->append(ach, static_cast<size_t>(cb));
        else if (cb == 0)
            return true;
        else if (errno != EINTR)
            return false;
    }
}
