// The programs connected to the front. A program opens the device's two ports as two connections,
// which nothing ties together but the address they come from and their order: the library greets
// its telemetry connection and then connects to the interpreter. So the programs of one address
// are greeted one at a time, each once the one greeted before has connected to the interpreter
// (or a moment has passed: it may never), and an interpreter connection joins the program that
// awaits it. Any other connection joins the newest program of its address that lacks one to its
// port (a program that opened the interpreter first, or one connecting again), or is a program of
// its own.
// A program is over when both its connections have closed.
#pragma once

#include "recording/format.h"
#include "tools/serve/program_arrays.h"
#include "tools/serve/program_summary.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CProgram {
public:
    CProgram(const std::string& sAddress, CArraySlots* pSlots);

    CProgramArrays& Arrays() { return m_arrays; }
    // One request of the program has been answered.
    void NoteExchange();
    PROGRAM_SUMMARY Summary();

private:
    friend class CProgramList;

    const std::string m_sAddress;
    const std::chrono::system_clock::time_point m_tSince;
    CProgramArrays m_arrays;
    std::mutex m_mutex;
    // The exchanges of the last second.
    std::deque<std::chrono::steady_clock::time_point> m_atExchanges;
    // The ports it is connected to, and when its telemetry connection was greeted while it had
    // no interpreter connection: kept under the list's lock.
    bool m_abConnected[2] = {false, false};
    bool m_bAwaitingRcode = false;
    std::chrono::steady_clock::time_point m_tGreeted;
};

class CProgramList {
public:
    explicit CProgramList(CArraySlots* pSlots) : m_pSlots(pSlots) {}

    // The program a connection from sAddress to the channel's port belongs to.
    std::shared_ptr<CProgram> Join(const std::string& sAddress, CHANNEL channel);
    void Leave(const std::shared_ptr<CProgram>& pProgram, CHANNEL channel);
    // Waits, at most msWait, until no other program of its address awaits its interpreter
    // connection, and then marks this one as awaiting it: called as it is greeted.
    void TakeGreetingTurn(const std::shared_ptr<CProgram>& pProgram, int msWait);
    // The programs connected, the first first.
    std::vector<PROGRAM_SUMMARY> Summaries();

private:
    CArraySlots* const m_pSlots;
    // True while a program of the address other than pProgram awaits its interpreter connection.
    bool OtherAwaitsRcode(const CProgram& program) const;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::shared_ptr<CProgram>> m_programs;
};
