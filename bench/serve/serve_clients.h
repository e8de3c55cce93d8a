// The clients of kevu serve's benchmark, on plain sockets of the system (apart from the simulated
// device's code, whose socket types are the platform layer's own): the program itself as a child
// process, viewers that ask for frame after frame as the page does, a crowd of connections that
// never finish a request, requests without the token, and a command body that never ends.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

using BenchClock = std::chrono::steady_clock;

// kevu serve, run as a user runs it, its output read as it comes.
class CServeProcess {
public:
    ~CServeProcess();
    // Starts szKevu serve ADDRESS --listen ... with the arguments, and waits until it says where
    // the page is; false when it does not.
    bool Start(const std::string& sKevu, const std::vector<std::string>& asArguments);
    // Ctrl-C, and waits for it to end; its exit status.
    int Stop();
    const std::string& Token() const { return m_sToken; }
    // From /proc: its resident memory now and at most so far, in KiB; the processor time it has used.
    long ResidentKiB() const;
    long PeakResidentKiB() const;
    double ProcessorSeconds() const;

private:
    long StatusField(const char* szField) const;

    pid_t m_pid = -1;
    int m_fdOutput = -1;
    std::string m_sToken;
    std::thread m_reader;
};

// What a viewer saw: the frames it got, and for each the time from the end of its fetch from the
// device to its arrival here; the first and last frame's count at the server and at the device
// (its NL_Frame, the first watched variable), to tell how often the device was asked per frame.
struct VIEWER_RESULT {
    int cFrames = 0;
    int cRefused = 0;
    std::vector<double> adLatencyMicroseconds;
    unsigned long long cServerFirst = 0, cServerLast = 0;
    long nDeviceFirst = 0, nDeviceLast = 0;
};

// Asks the server at sHost:nPort for each next snapshot in turn, on one kept-alive connection,
// until tEnd.
void View(const std::string& sHost, int nPort, const std::string& sToken, BenchClock::time_point tEnd,
          VIEWER_RESULT* pResult);

// Connections without the token that hold on: half send nothing, half send a header line every
// two seconds and never end their request. One closed by the server is opened again.
class CCrowd {
public:
    ~CCrowd();
    void Start(const std::string& sHost, int nPort, int cConnections);
    void Stop();
    // How many are open now; how many the server closed and the crowd opened again.
    int Open() const { return m_cOpen; }
    int Reopened() const { return m_cReopened; }

private:
    void Run(const std::string& sHost, int nPort, int cConnections);

    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_cOpen{0}, m_cReopened{0};
    std::thread m_thread;
};

// One request without the token on a new connection: the seconds until its whole answer came,
// or a negative number when none came within 10 s. *pnStatus receives its status.
double TimeRefusedRequest(const std::string& sHost, int nPort, int* pnStatus);

// A command with the token whose chunked body goes on for cbBody bytes, sent while the answer is
// read: the answer's status, and how many bytes the server took before it.
int SendEndlessCommand(const std::string& sHost, int nPort, const std::string& sToken, long long cbBody,
                       long long* pcbSent);
