#include "bench/serve/serve_clients.h"

#include "bench/serve/raw_http.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

const auto SLOW_LINE_EVERY = std::chrono::seconds(2);
const size_t CB_CHUNK = 64 * 1024;

long long NumberAfter(const std::string& sJson, const char* szKey)
{
    const size_t ich = sJson.find(szKey);
    return ich == std::string::npos ? 0 : std::atoll(sJson.c_str() + ich + std::strlen(szKey));
}

} // namespace

CServeProcess::~CServeProcess()
{
    Stop();
}

bool CServeProcess::Start(const std::string& sKevu, const std::vector<std::string>& asArguments)
{
    int afd[2];
    if (pipe(afd) != 0)
        return false;
    m_pid = fork();
    if (m_pid == 0) {
        dup2(afd[1], 1);
        dup2(afd[1], 2);
        close(afd[0]);
        close(afd[1]);
        std::vector<char*> apsz;
        apsz.push_back(const_cast<char*>(sKevu.c_str()));
        apsz.push_back(const_cast<char*>("serve"));
        for (const std::string& s : asArguments)
            apsz.push_back(const_cast<char*>(s.c_str()));
        apsz.push_back(nullptr);
        execv(sKevu.c_str(), apsz.data());
        _exit(127);
    }
    close(afd[1]);
    m_fdOutput = afd[0];
    if (m_pid < 0)
        return false;
    std::string sOutput;
    char ach[4096];
    const BenchClock::time_point tGiveUp = BenchClock::now() + std::chrono::seconds(30);
    size_t ichToken;
    while ((ichToken = sOutput.find("?token=")) == std::string::npos || sOutput.find('\n', ichToken) == std::string::npos) {
        pollfd wait = {m_fdOutput, POLLIN, 0};
        if (BenchClock::now() > tGiveUp || poll(&wait, 1, 1000) < 0)
            return false;
        if (wait.revents == 0)
            continue;
        const ssize_t cb = read(m_fdOutput, ach, sizeof ach);
        if (cb <= 0) {
            std::fprintf(stderr, "kevu serve did not start: %s\n", sOutput.c_str());
            return false;
        }
        sOutput.append(ach, static_cast<size_t>(cb));
    }
    m_sToken = sOutput.substr(ichToken + 7, 32);
    // What it says from now on is read, so that it never waits for room in the pipe.
    m_reader = std::thread([fd = m_fdOutput] {
        char achLine[4096];
        while (read(fd, achLine, sizeof achLine) > 0)
            ;
    });
    return true;
}

int CServeProcess::Stop()
{
    if (m_pid <= 0)
        return -1;
    kill(m_pid, SIGINT);
    int nStatus = 0;
    waitpid(m_pid, &nStatus, 0);
    m_pid = -1;
    if (m_reader.joinable())
        m_reader.join();
    close(m_fdOutput);
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

long CServeProcess::StatusField(const char* szField) const
{
    std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
    std::string sLine;
    while (std::getline(status, sLine))
        if (sLine.compare(0, std::strlen(szField), szField) == 0)
            return std::atol(sLine.c_str() + std::strlen(szField));
    return 0;
}

long CServeProcess::ResidentKiB() const
{
    return StatusField("VmRSS:");
}

long CServeProcess::PeakResidentKiB() const
{
    return StatusField("VmHWM:");
}

double CServeProcess::ProcessorSeconds() const
{
    std::ifstream stat("/proc/" + std::to_string(m_pid) + "/stat");
    std::string sStat((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the program's name, which is in parentheses: utime and stime are the 12th
    // and 13th of them.
    std::istringstream fields(sStat.substr(sStat.rfind(')') + 2));
    std::string sField;
    long long cTicks = 0;
    for (int i = 1; i <= 13 && fields >> sField; ++i)
        if (i >= 12)
            cTicks += std::atoll(sField.c_str());
    return static_cast<double>(cTicks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void View(const std::string& sHost, int nPort, const std::string& sToken, BenchClock::time_point tEnd,
          VIEWER_RESULT* pResult)
{
    int fd = -1;
    std::string sBuffered;
    unsigned long long iSeen = 0, cFramesSeen = 0;
    while (BenchClock::now() < tEnd) {
        if (fd < 0) {
            fd = ConnectTo(sHost, nPort);
            sBuffered.clear();
            if (fd < 0)
                return;
        }
        RAW_RESPONSE response;
        if (!SendAll(fd, "GET /api/frame?after=" + std::to_string(iSeen) + " HTTP/1.1\r\n" + HostHeader(sHost, nPort) +
                             "X-Kevu-Token: " + sToken + "\r\n\r\n") ||
            !ReadResponse(fd, &sBuffered, &response)) {
            CloseConnection(fd);
            fd = -1;
            continue;
        }
        const auto tArrived = BenchClock::now();
        const std::string& sBody = response.sBody;
        if (response.nStatus != 200 || sBody.size() < 4) {
            ++pResult->cRefused;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        const size_t cbJson = static_cast<unsigned char>(sBody[0]) | static_cast<unsigned char>(sBody[1]) << 8 |
                              static_cast<unsigned char>(sBody[2]) << 16;
        const std::string sJson = sBody.substr(4, cbJson);
        iSeen = static_cast<unsigned long long>(NumberAfter(sJson, "\"version\":"));
        const auto cFrames = static_cast<unsigned long long>(NumberAfter(sJson, "\"frames\":"));
        if (cFrames == cFramesSeen || sJson.find("\"values\":[") == std::string::npos)
            continue;
        cFramesSeen = cFrames;
        const long nDevice = static_cast<long>(NumberAfter(sJson, "\"values\":["));
        if (pResult->cFrames == 0) {
            pResult->cServerFirst = cFrames;
            pResult->nDeviceFirst = nDevice;
        }
        pResult->cServerLast = cFrames;
        pResult->nDeviceLast = nDevice;
        ++pResult->cFrames;
        const BenchClock::time_point tFetched{std::chrono::microseconds(NumberAfter(sJson, "\"fetched_us\":"))};
        pResult->adLatencyMicroseconds.push_back(
            std::chrono::duration<double, std::micro>(tArrived - tFetched).count());
    }
    CloseConnection(fd);
}

CCrowd::~CCrowd()
{
    Stop();
}

void CCrowd::Start(const std::string& sHost, int nPort, int cConnections)
{
    m_bStop = false;
    m_thread = std::thread(&CCrowd::Run, this, sHost, nPort, cConnections);
}

void CCrowd::Stop()
{
    m_bStop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void CCrowd::Run(const std::string& sHost, int nPort, int cConnections)
{
    struct MEMBER {
        int fd = -1;
        bool bSlow = false;
        BenchClock::time_point tNextLine;
    };
    std::vector<MEMBER> aMembers(static_cast<size_t>(cConnections));
    const std::string sStart = "GET /api/info HTTP/1.1\r\n" + HostHeader(sHost, nPort);
    auto open = [&](MEMBER& member) {
        member.fd = ConnectTo(sHost, nPort);
        if (member.fd < 0)
            return;
        fcntl(member.fd, F_SETFL, O_NONBLOCK);
        ++m_cOpen;
        member.tNextLine = BenchClock::now() + SLOW_LINE_EVERY;
        if (member.bSlow)
            send(member.fd, sStart.data(), sStart.size(), MSG_NOSIGNAL);
    };
    for (size_t i = 0; i < aMembers.size(); ++i) {
        aMembers[i].bSlow = i % 2 == 1;
        open(aMembers[i]);
    }
    std::vector<pollfd> aWait(aMembers.size());
    char ach[4096];
    while (!m_bStop) {
        for (size_t i = 0; i < aMembers.size(); ++i)
            aWait[i] = {aMembers[i].fd, POLLIN, 0};
        poll(aWait.data(), aWait.size(), 100);
        const BenchClock::time_point tNow = BenchClock::now();
        for (size_t i = 0; i < aMembers.size(); ++i) {
            MEMBER& member = aMembers[i];
            if (member.fd < 0) {
                open(member);
                continue;
            }
            bool bClosed = false;
            if (aWait[i].revents != 0) {
                const ssize_t cb = recv(member.fd, ach, sizeof ach, 0);
                bClosed = cb == 0 || (cb < 0 && errno != EAGAIN);
            }
            if (!bClosed && member.bSlow && tNow >= member.tNextLine) {
                member.tNextLine = tNow + SLOW_LINE_EVERY;
                bClosed = send(member.fd, "X-Slow: 1\r\n", 11, MSG_NOSIGNAL) < 0 && errno != EAGAIN;
            }
            if (bClosed) {
                close(member.fd);
                --m_cOpen;
                ++m_cReopened;
                open(member);
            }
        }
    }
    for (MEMBER& member : aMembers)
        if (member.fd >= 0)
            close(member.fd);
    m_cOpen = 0;
}

double TimeRefusedRequest(const std::string& sHost, int nPort, int* pnStatus)
{
    const BenchClock::time_point tStart = BenchClock::now();
    const int fd = ConnectTo(sHost, nPort);
    if (fd < 0)
        return -1;
    std::string sBuffered;
    RAW_RESPONSE response;
    const bool bAnswered = SendAll(fd, "GET /api/info HTTP/1.1\r\n" + HostHeader(sHost, nPort) + "\r\n") &&
                           ReadResponse(fd, &sBuffered, &response);
    CloseConnection(fd);
    *pnStatus = response.nStatus;
    return bAnswered ? std::chrono::duration<double>(BenchClock::now() - tStart).count() : -1;
}

int SendEndlessCommand(const std::string& sHost, int nPort, const std::string& sToken, long long cbBody,
                       long long* pcbSent)
{
    const int fd = ConnectTo(sHost, nPort);
    *pcbSent = 0;
    if (fd < 0)
        return -1;
    std::atomic<long long> cbSent{0};
    std::atomic<bool> bAnswered{false};
    std::thread sender([&] {
        if (!SendAll(fd, "POST /api/command HTTP/1.1\r\n" + HostHeader(sHost, nPort) + "X-Kevu-Token: " + sToken +
                             "\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n"))
            return;
        char szSize[16];
        std::snprintf(szSize, sizeof szSize, "%zx\r\n", CB_CHUNK);
        const std::string sChunk = szSize + std::string(CB_CHUNK, 'x') + "\r\n";
        while (!bAnswered && cbSent < cbBody && SendAll(fd, sChunk))
            cbSent += static_cast<long long>(CB_CHUNK);
    });
    std::string sBuffered;
    RAW_RESPONSE response;
    const int nStatus = ReadResponse(fd, &sBuffered, &response) ? response.nStatus : -1;
    bAnswered = true;
    shutdown(fd, SHUT_RDWR);
    sender.join();
    CloseConnection(fd);
    *pcbSent = cbSent;
    return nStatus;
}
