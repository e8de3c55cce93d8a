#include "bench/serve/raw_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

sockaddr_in AddressOf(const std::string& sHost, int nPort)
{
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(nPort));
    inet_pton(AF_INET, sHost.c_str(), &address.sin_addr);
    return address;
}

} // namespace

int ConnectTo(const std::string& sHost, int nPort, int secondsWait)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    timeval wait = {secondsWait, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    const int nOn = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &nOn, sizeof nOn);
    const sockaddr_in address = AddressOf(sHost, nPort);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void CloseConnection(int fd)
{
    if (fd >= 0)
        close(fd);
}

bool SendAll(int fd, const std::string& s)
{
    for (size_t ich = 0; ich < s.size();) {
        const ssize_t cb = send(fd, s.data() + ich, s.size() - ich, MSG_NOSIGNAL);
        if (cb <= 0)
            return false;
        ich += static_cast<size_t>(cb);
    }
    return true;
}

std::string HostHeader(const std::string& sHost, int nPort)
{
    return "Host: " + sHost + ":" + std::to_string(nPort) + "\r\n";
}

std::string RAW_RESPONSE::Header(const std::string& sName) const
{
    const std::string sKey = "\r\n" + sName + ": ";
    const size_t ich = sHead.find(sKey);
    if (ich == std::string::npos)
        return std::string();
    const size_t ichValue = ich + sKey.size();
    return sHead.substr(ichValue, sHead.find("\r\n", ichValue) - ichValue);
}

bool ReadResponse(int fd, std::string* psBuffered, RAW_RESPONSE* pResponse)
{
    std::string& s = *psBuffered;
    char ach[65536];
    size_t ichEnd;
    while ((ichEnd = s.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t cb = recv(fd, ach, sizeof ach, 0);
        if (cb <= 0)
            return false;
        s.append(ach, static_cast<size_t>(cb));
    }
    pResponse->sHead = s.substr(0, ichEnd + 2);
    if (std::sscanf(pResponse->sHead.c_str(), "HTTP/1.1 %d", &pResponse->nStatus) != 1)
        return false;
    // A response of 100 (Continue) has no body.
    const std::string sLength = pResponse->Header("Content-Length");
    const size_t cbBody = sLength.empty() ? 0 : std::strtoul(sLength.c_str(), nullptr, 10);
    while (s.size() < ichEnd + 4 + cbBody) {
        const ssize_t cb = recv(fd, ach, sizeof ach, 0);
        if (cb <= 0)
            return false;
        s.append(ach, static_cast<size_t>(cb));
    }
    pResponse->sBody = s.substr(ichEnd + 4, cbBody);
    s.erase(0, ichEnd + 4 + cbBody);
    return true;
}

bool WaitForClose(int fd, int ms, std::string* psReceived)
{
    return TrickleUntilClosed(fd, std::string(), 0, ms, psReceived);
}

bool TrickleUntilClosed(int fd, const std::string& sTrickle, int msEvery, int ms, std::string* psReceived)
{
    using Clock = std::chrono::steady_clock;
    const auto tEnd = Clock::now() + std::chrono::milliseconds(ms);
    auto tSend = Clock::now();
    size_t ichTrickle = 0;
    char ach[4096];
    for (;;) {
        const auto tNow = Clock::now();
        if (tNow >= tEnd)
            return false;
        const bool bSending = !sTrickle.empty() && tNow >= tSend;
        const auto tWake = bSending || sTrickle.empty() ? tEnd : std::min(tSend, tEnd);
        // Rounded up: a wait shorter than a millisecond, rounded down, would spin.
        const auto msWait = std::chrono::ceil<std::chrono::milliseconds>(tWake - tNow).count();
        pollfd wait = {fd, static_cast<short>(bSending ? POLLIN | POLLOUT : POLLIN), 0};
        if (poll(&wait, 1, static_cast<int>(msWait)) <= 0)
            continue;
        // Taken before anything more is sent: a flood would otherwise never read what the peer says.
        if ((wait.revents & POLLOUT) == 0 || (wait.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const ssize_t cb = recv(fd, ach, sizeof ach, 0);
            if (cb == 0 || (cb < 0 && errno != EAGAIN && errno != EINTR))
                return true;
            if (cb > 0)
                psReceived->append(ach, static_cast<size_t>(cb));
            continue;
        }
        const ssize_t cb =
            send(fd, sTrickle.data() + ichTrickle, sTrickle.size() - ichTrickle, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (cb > 0) {
            ichTrickle = (ichTrickle + static_cast<size_t>(cb)) % sTrickle.size();
            tSend = tNow + std::chrono::milliseconds(msEvery);
        }
    }
}

int ListenAt(const std::string& sHost, int nPort, bool bReuseAddress, bool bReusePort)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    const int nOn = 1;
    if (bReuseAddress)
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof nOn);
    if (bReusePort)
        setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &nOn, sizeof nOn);
    const sockaddr_in address = AddressOf(sHost, nPort);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}
