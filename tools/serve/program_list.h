// The programs connected to the front. A program opens the device's two ports as two connections,
// which nothing ties together but the address they come from: a new connection joins the newest
// program of its address that lacks a connection to that port, or is a program of its own. (Two
// programs of one machine that connect at the same moment may be taken for each other's halves;
// only their telemetry arrays' numbers tell, and each still reads a list it declared.) A program
// is over when both its connections have closed.
#pragma once

#include "recording/format.h"
#include "tools/serve/program_arrays.h"

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A program as the page lists it.
struct PROGRAM_SUMMARY {
    std::string sAddress;
    std::chrono::system_clock::time_point tSince;
    double dExchangesPerSecond;
};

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
    // The ports it is connected to, kept under the list's lock.
    bool m_abConnected[2] = {false, false};
};

class CProgramList {
public:
    explicit CProgramList(CArraySlots* pSlots) : m_pSlots(pSlots) {}

    // The program a connection from sAddress to the channel's port belongs to.
    std::shared_ptr<CProgram> Join(const std::string& sAddress, CHANNEL channel);
    void Leave(const std::shared_ptr<CProgram>& pProgram, CHANNEL channel);
    // The programs connected, the first first.
    std::vector<PROGRAM_SUMMARY> Summaries();

private:
    CArraySlots* const m_pSlots;
    std::mutex m_mutex;
    std::vector<std::shared_ptr<CProgram>> m_programs;
};
