// The server's one connection to the device, on a thread of its own: it opens the device (and
// opens it again whenever the connection is lost), fetches the camera frame, the colour-detection
// map and the watched variables once per frame, and makes of them a snapshot that every viewer
// shares. Console commands are queued to it and carried out between two frames, since a handle is
// used by one thread at a time.
#pragma once

#include "tools/serve/snapshot.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct PUMP_SETTINGS {
    std::string sAddress;
    // Names of the Rcode variables read with every frame, through telemetry array ARRAY_WATCHED.
    std::vector<std::string> asWatched;
    // The most frames a second to fetch: a frame the browser cannot show before the next is wasted.
    int nMaxFramesPerSecond = 60;
};

struct COMMAND_RESULT {
    bool bDone = false;
    // Each reply string of the interpreter without its line end, the echo of the command first.
    std::vector<std::string> asReplies;
    std::string sProblem;
};

class CDevicePump {
public:
    explicit CDevicePump(const PUMP_SETTINGS& settings);
    ~CDevicePump();
    CDevicePump(const CDevicePump&) = delete;
    CDevicePump& operator=(const CDevicePump&) = delete;

    void Start();
    // Ends the thread and closes the device; commands still waiting fail.
    void Stop();

    // The latest snapshot; waits up to msWait for one newer than iVersionSeen, then returns the
    // latest all the same (never null).
    std::shared_ptr<const SNAPSHOT> WaitForSnapshot(unsigned long long iVersionSeen, int msWait);
    std::shared_ptr<const SNAPSHOT> Latest();
    // Sends szCommand to the interpreter as it is, and collects its replies: those that arrive
    // before the answer to a value query sent right after it, or within one receive window.
    COMMAND_RESULT RunCommand(const std::string& sCommand);

    const PUMP_SETTINGS& Settings() const { return m_settings; }

private:
    struct PENDING_COMMAND {
        std::string sCommand;
        COMMAND_RESULT result;
    };

    void Run();
    bool OpenDevice();
    // False when the connection is lost.
    bool FetchFrame();
    void CarryOutCommands();
    COMMAND_RESULT Execute(const std::string& sCommand);
    void CloseDevice(int nCode);
    void Publish(const char* szState, const std::string& sDetail);
    // Waits until tUntil, or less when stopped or given a command; false once stopped.
    bool Pause(std::chrono::steady_clock::time_point tUntil);

    const PUMP_SETTINGS m_settings;
    kevu_device* m_pDevice;
    bool m_bWatching;
    std::thread m_thread;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bStop;
    std::shared_ptr<const SNAPSHOT> m_pSnapshot;
    // The frame fields of the next snapshot, kept by the pump thread alone.
    SNAPSHOT m_next;
    std::deque<std::chrono::steady_clock::time_point> m_atFrames;
    std::deque<std::shared_ptr<PENDING_COMMAND>> m_commands;
};
