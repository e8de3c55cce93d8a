// Windows Sockets 1.1 over BSD sockets. A SOCKET is the file descriptor; errors are kept per
// thread, as WSAGetLastError keeps them, with errno mapped to its WSAE code.
#include "platform/platform.h"
#include "platform/posix/bsd.h"
#include "platform/posix/test_seam.h"

#include <cerrno>
#include <cstring>

namespace {

// Written only when a call fails; a call that succeeds leaves the older value standing, so it
// means something only straight after a failure.
thread_local int theLastError = 0;

// Never returns 0, since an errno without a case of its own becomes WSAEINVAL. getsockopt relies
// on that: a pending error can't come out looking like a connection made.
int MapErrno(int nErrno)
{
    switch (nErrno) {
    case EINTR: return winapi::WSAEINTR;
    // A descriptor that is closed or -1 is, to a Windows caller, a handle that is no socket; hence
    // not WSAEBADF.
    case EBADF: return winapi::WSAENOTSOCK;
    case EACCES: return winapi::WSAEACCES;
    case EFAULT: return winapi::WSAEFAULT;
    case EINVAL: return winapi::WSAEINVAL;
    case EMFILE: return winapi::WSAEMFILE;
    case EAGAIN: return winapi::WSAEWOULDBLOCK;
    case EINPROGRESS: return winapi::WSAEINPROGRESS;
    case EALREADY: return winapi::WSAEALREADY;
    case ENOTSOCK: return winapi::WSAENOTSOCK;
    case EMSGSIZE: return winapi::WSAEMSGSIZE;
    case EAFNOSUPPORT: return winapi::WSAEAFNOSUPPORT;
    case EADDRINUSE: return winapi::WSAEADDRINUSE;
    case EADDRNOTAVAIL: return winapi::WSAEADDRNOTAVAIL;
    case ENETDOWN: return winapi::WSAENETDOWN;
    case ENETUNREACH: return winapi::WSAENETUNREACH;
    case ECONNABORTED: return winapi::WSAECONNABORTED;
    case ECONNRESET: return winapi::WSAECONNRESET;
    // Sending on a connection that is gone gives EPIPE here; callers see the same code as for a
    // reset.
    case EPIPE: return winapi::WSAECONNRESET;
    case ENOBUFS: return winapi::WSAENOBUFS;
    case EISCONN: return winapi::WSAEISCONN;
    case ENOTCONN: return winapi::WSAENOTCONN;
    case ESHUTDOWN: return winapi::WSAESHUTDOWN;
    case ETIMEDOUT: return winapi::WSAETIMEDOUT;
    case ECONNREFUSED: return winapi::WSAECONNREFUSED;
    case EHOSTUNREACH: return winapi::WSAEHOSTUNREACH;
    default: return winapi::WSAEINVAL;
    }
}

// Every call that fails records its error and returns the Windows failure value.
int Checked(long nResult)
{
    // errno has to be read before another library call can change it, so callers wrap the bsd call
    // directly in this one.
    if (nResult < 0) {
        theLastError = MapErrno(errno);
        return winapi::SOCKET_ERROR;
    }
    return static_cast<int>(nResult);
}

// INVALID_SOCKET becomes -1, which system calls refuse with EBADF, so the caller ends up with
// WSAENOTSOCK.
int Fd(winapi::SOCKET s)
{
    return s == winapi::INVALID_SOCKET ? -1 : static_cast<int>(s);
}

// The 4 address bytes and the port of a Windows socket address; false when it is too short.
bool AddressOf(const winapi::sockaddr* pAddr, int cbAddr, const unsigned char** ppbAddress, winapi::u_short* pnPort)
{
    if (pAddr == nullptr || cbAddr < static_cast<int>(sizeof(winapi::sockaddr_in))) {
        theLastError = winapi::WSAEFAULT;
        return false;
    }
    // The address pointer leads into the caller's own structure and is good only as long as that
    // is. The port is handed on as stored, in network byte order.
    const winapi::sockaddr_in* pAddrIn = reinterpret_cast<const winapi::sockaddr_in*>(pAddr);
    *ppbAddress = reinterpret_cast<const unsigned char*>(&pAddrIn->sin_addr);
    *pnPort = pAddrIn->sin_port;
    return true;
}

} // namespace

int winapi::WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData)
{
    // The error is the return value itself, as in Windows Sockets; WSAGetLastError is not set by
    // this failure.
    if (winapi_seam::StartupRefused())
        return WSASYSNOTREADY;
    std::memset(lpWSAData, 0, sizeof *lpWSAData);
    lpWSAData->wVersion = wVersionRequested;
    lpWSAData->wHighVersion = 0x0202;
    return 0;
}

int winapi::WSACleanup()
{
    // Only the log learns of this call: no start-up count is kept, and sockets still open stay
    // open.
    winapi_seam::Called(winapi_seam::CALL_WSACLEANUP);
    return 0;
}

int winapi::WSAGetLastError() { return theLastError; }

winapi::SOCKET winapi::socket(int af, int type, int)
{
    if (af != AF_INET || type != SOCK_STREAM) {
        theLastError = WSAEAFNOSUPPORT;
        return INVALID_SOCKET;
    }
    const int fd = bsd::StreamSocket();
    // Checked is called just to record the error; its own result is dropped by the comma in favour
    // of INVALID_SOCKET.
    return fd < 0 ? (Checked(fd), INVALID_SOCKET) : static_cast<SOCKET>(fd);
}

int winapi::connect(SOCKET s, const struct sockaddr* name, int namelen)
{
    const unsigned char* pbAddress;
    u_short nPort;
    if (!AddressOf(name, namelen, &pbAddress, &nPort))
        return SOCKET_ERROR;
    // After a failure theLastError is fresh from Checked, so the test for WSAEINPROGRESS below
    // can't see an older error. A connect that finishes later doesn't reach the hook here;
    // WaitConnected calls it then.
    const int nResult = Checked(bsd::Connect(Fd(s), pbAddress, nPort));
    if (nResult == 0)
        winapi_seam::Connected();
    // A non-blocking connect that goes on in the background is "would block" on Windows.
    else if (theLastError == WSAEINPROGRESS)
        theLastError = WSAEWOULDBLOCK;
    return nResult;
}

int winapi::bind(SOCKET s, const struct sockaddr* name, int namelen)
{
    const unsigned char* pbAddress;
    u_short nPort;
    if (!AddressOf(name, namelen, &pbAddress, &nPort))
        return SOCKET_ERROR;
    return Checked(bsd::Bind(Fd(s), pbAddress, nPort));
}

int winapi::listen(SOCKET s, int backlog) { return Checked(bsd::Listen(Fd(s), backlog)); }

// Only what the servers here need: the client's address is not reported.
winapi::SOCKET winapi::accept(SOCKET s, struct sockaddr*, int* addrlen)
{
    // Set before the accept, so a length of 0 tells the caller that no address was written,
    // whether or not a client is taken.
    if (addrlen != nullptr)
        *addrlen = 0;
    const int fd = bsd::Accept(Fd(s));
    return fd < 0 ? (Checked(fd), INVALID_SOCKET) : static_cast<SOCKET>(fd);
}

int winapi::recv(SOCKET s, char* buf, int len, int flags)
{
    // A negative length would turn into a huge size_t, so it counts as 0.
    return Checked(bsd::Receive(Fd(s), buf, len < 0 ? 0 : static_cast<size_t>(len), flags));
}

// A send to a peer that has gone reports an error and never raises SIGPIPE.
int winapi::send(SOCKET s, const char* buf, int len, int flags)
{
    // Logged before the attempt with the length asked for: "send 5" stands in the log even if
    // fewer bytes are taken or the send fails.
    winapi_seam::Called(winapi_seam::CALL_SEND, len);
    return Checked(bsd::Send(Fd(s), buf, len < 0 ? 0 : static_cast<size_t>(len), flags));
}

int winapi::shutdown(SOCKET s, int how) { return Checked(bsd::Shutdown(Fd(s), how)); }

int winapi::closesocket(SOCKET s)
{
    winapi_seam::Called(winapi_seam::CALL_CLOSESOCKET);
    return Checked(bsd::Close(Fd(s)));
}

int winapi::ioctlsocket(SOCKET s, long cmd, u_long* argp)
{
    if (cmd == FIONBIO)
        return Checked(bsd::SetNonBlocking(Fd(s), *argp != 0));
    if (cmd == FIONREAD) {
        // Logged before the query, so one that fails shows too. *argp is written only on success.
        winapi_seam::Called(winapi_seam::CALL_FIONREAD);
        const long cb = bsd::BytesWaiting(Fd(s));
        if (cb < 0)
            return Checked(cb);
        *argp = static_cast<u_long>(cb);
        return 0;
    }
    theLastError = WSAEINVAL;
    return SOCKET_ERROR;
}

int winapi::setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen)
{
    // One length check serves both kinds of value: linger is two 16-bit fields, 4 bytes, the same
    // as an int here.
    if (optval == nullptr || optlen < static_cast<int>(sizeof(int))) {
        theLastError = WSAEFAULT;
        return SOCKET_ERROR;
    }
    if (level == SOL_SOCKET && optname == SO_LINGER) {
        linger value;
        // Copied out because optval is a plain char pointer that need not be aligned for the
        // structure.
        std::memcpy(&value, optval, sizeof value);
        return Checked(bsd::SetLinger(Fd(s), value.l_onoff != 0, value.l_linger));
    }
    int nValue;
    std::memcpy(&nValue, optval, sizeof nValue);
    if (level == SOL_SOCKET && optname == SO_REUSEADDR)
        return Checked(bsd::SetReuseAddress(Fd(s), nValue));
    if (level == IPPROTO_TCP && optname == TCP_NODELAY)
        return Checked(bsd::SetNoDelay(Fd(s), nValue));
    theLastError = WSAEINVAL;
    return SOCKET_ERROR;
}

int winapi::getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen)
{
    if (level != SOL_SOCKET || optname != SO_ERROR) {
        theLastError = WSAEINVAL;
        return SOCKET_ERROR;
    }
    if (optval == nullptr || optlen == nullptr || *optlen < static_cast<int>(sizeof(int))) {
        theLastError = WSAEFAULT;
        return SOCKET_ERROR;
    }
    // Two kinds of failure meet here. A negative result means the query itself failed, and errno
    // says why. A positive one is the error waiting on the socket: the call then succeeds,
    // theLastError stays as it was, and ECONNREFUSED, say, reaches optval as 10061.
    const int nErrno = bsd::PendingError(Fd(s));
    if (nErrno < 0)
        return Checked(nErrno);
    const int nError = nErrno == 0 ? 0 : MapErrno(nErrno);
    std::memcpy(optval, &nError, sizeof nError);
    *optlen = sizeof nError;
    return 0;
}
