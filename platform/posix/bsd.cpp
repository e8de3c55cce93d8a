#include "platform/posix/bsd.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

sockaddr_in Ipv4(const unsigned char* pbAddress, unsigned short nPort)
{
    sockaddr_in addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    // The port is stored unconverted, so callers must pass it in network byte order.
    addr.sin_port = nPort;
    std::memcpy(&addr.sin_addr, pbAddress, 4);
    return addr;
}

} // namespace

int bsd::StreamSocket() { return ::socket(AF_INET, SOCK_STREAM, 0); }

int bsd::Connect(int fd, const unsigned char* pbAddress, unsigned short nPort)
{
    const sockaddr_in addr = Ipv4(pbAddress, nPort);
    return ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
}

int bsd::Bind(int fd, const unsigned char* pbAddress, unsigned short nPort)
{
    const sockaddr_in addr = Ipv4(pbAddress, nPort);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
}

int bsd::Listen(int fd, int nBacklog) { return ::listen(fd, nBacklog); }

int bsd::Accept(int fd) { return ::accept(fd, nullptr, nullptr); }

long bsd::Receive(int fd, void* pb, size_t cb, int nFlags)
{
    // Only the peek bit is passed on; other flags are dropped.
    const int nWindowsPeek = 0x2;
    return ::recv(fd, pb, cb, (nFlags & nWindowsPeek) != 0 ? MSG_PEEK : 0);
}

// Without MSG_NOSIGNAL, sending on a connection the peer has closed could raise SIGPIPE, which by
// default ends the process; with it the call fails with EPIPE.
long bsd::Send(int fd, const void* pb, size_t cb, int nFlags) { return ::send(fd, pb, cb, nFlags | MSG_NOSIGNAL); }

int bsd::Shutdown(int fd, int nHow)
{
    return ::shutdown(fd, nHow == 0 ? SHUT_RD : nHow == 1 ? SHUT_WR : SHUT_RDWR);
}

int bsd::Close(int fd) { return ::close(fd); }

int bsd::SetNonBlocking(int fd, bool bNonBlocking)
{
    const int nFlags = ::fcntl(fd, F_GETFL);
    if (nFlags < 0)
        return nFlags;
    return ::fcntl(fd, F_SETFL, bNonBlocking ? (nFlags | O_NONBLOCK) : (nFlags & ~O_NONBLOCK));
}

int bsd::SetReuseAddress(int fd, int nValue) { return ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &nValue, sizeof nValue); }

int bsd::SetNoDelay(int fd, int nValue) { return ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nValue, sizeof nValue); }

int bsd::SetLinger(int fd, bool bOn, int nSeconds)
{
    struct linger value;
    value.l_onoff = bOn ? 1 : 0;
    value.l_linger = nSeconds;
    return ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &value, sizeof value);
}

int bsd::PendingError(int fd)
{
    int nError = 0;
    socklen_t cb = sizeof nError;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &nError, &cb) < 0 ? -1 : nError;
}

long bsd::BytesWaiting(int fd)
{
    int cb = 0;
    return ::ioctl(fd, FIONREAD, &cb) < 0 ? -1 : cb;
}

// An error or hang-up also counts as ready, so true does not promise data; a timeout and a failed
// poll both give false.
static bool WaitFor(int fd, short nEvents, int msTimeout)
{
    // A signal that interrupts the wait does not cut it short.
    const auto tDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(msTimeout);
    for (;;) {
        pollfd pfd;
        pfd.fd = fd;
        pfd.events = nEvents;
        pfd.revents = 0;
        const auto msLeft =
            std::chrono::duration_cast<std::chrono::milliseconds>(tDeadline - std::chrono::steady_clock::now()).count();
        // A retry waits only for what is left: interrupted 200 ms into 500, it gets at most 300.
        // With no time left, poll still checks once without blocking.
        const int n = ::poll(&pfd, 1, msLeft > 0 ? static_cast<int>(msLeft) : 0);
        if (n >= 0 || errno != EINTR)
            return n > 0;
    }
}

bool bsd::WaitReadable(int fd, int msTimeout) { return WaitFor(fd, POLLIN, msTimeout); }

bool bsd::WaitWritable(int fd, int msTimeout) { return WaitFor(fd, POLLOUT, msTimeout); }
