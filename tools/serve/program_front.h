// kevu serve's front for programs: at the address the user names, it listens on the device's two
// ports and speaks the device's protocol there, so that every program that talks to the robot (the
// nine exports, kevu.h, Python, the tools) talks to it through kevu serve unchanged, any number at
// once, each on connections of its own. Each connection is served on a thread of its own and waits
// its turn at the pump (see program_links.h); one that makes no request, or takes none of its
// replies, for the idle time is dropped, as the simulated device drops it.
#pragma once

#include "listener/listener.h"
#include "tools/serve/array_slots.h"
#include "tools/serve/program_links.h"
#include "tools/serve/program_list.h"

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

struct FRONT_SETTINGS {
    BYTE abAddress[4] = {127, 0, 0, 1};
    int msIdle = 30000;
    // Connections to each port at once: more are closed as they come.
    size_t cConnectionsMax = 256;
    int msTelemetryWait = 900;
    int msRcodeWait = 10000;
    // Told of programs dropped and refused; may be empty.
    std::function<void(const std::string&)> fnSay;
    // Where every exchange is recorded, open until the front has stopped; null for nowhere.
    CFrontRecording* pRecording = nullptr;
};

class CProgramFront {
public:
    CProgramFront(CDevicePump* pPump, const FRONT_SETTINGS& settings);
    ~CProgramFront();
    CProgramFront(const CProgramFront&) = delete;
    CProgramFront& operator=(const CProgramFront&) = delete;

    // False, and why in *psWhy (for a person), when either port cannot be listened on.
    bool Start(std::string* psWhy);
    // Closes both ports and every program's connection, and waits for their threads.
    void Stop();
    // The programs connected, the first first: for the page.
    std::vector<PROGRAM_SUMMARY> Programs() { return m_programs.Summaries(); }

private:
    struct CONNECTION {
        std::thread thread;
        std::atomic<bool> bEnded{false};
    };
    void Accept(CHANNEL channel);
    void Serve(CHANNEL channel, SOCKET hClient, CONNECTION* pConnection);
    void Say(const std::string& sLine) const;

    const FRONT_SETTINGS m_settings;
    const FRONT_PLACE m_place;
    CArraySlots m_slots;
    CProgramList m_programs;
    CListener m_listeners[2];
    std::atomic<bool> m_bStop;
    std::thread m_acceptors[2];
    // Kept by each port's acceptor thread alone, until Stop.
    std::list<std::unique_ptr<CONNECTION>> m_connections[2];
};
