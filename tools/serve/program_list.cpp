#include "tools/serve/program_list.h"

#include <algorithm>

using Clock = std::chrono::steady_clock;

// So many exchanges a second are counted at most: a flood is told as that many.
static const size_t CEXCHANGES_COUNTED_MAX = 100000;
// How long after its greeting a program's interpreter connection is awaited: the library makes it
// at once, and a program that opens the telemetry channel alone never does.
static const auto RCODE_AWAITED_FOR = std::chrono::milliseconds(50);

CProgram::CProgram(const std::string& sAddress, CArraySlots* pSlots)
    : m_sAddress(sAddress), m_tSince(std::chrono::system_clock::now()), m_arrays(pSlots)
{
}

void CProgram::NoteExchange()
{
    const Clock::time_point tNow = Clock::now();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_atExchanges.push_back(tNow);
    while (tNow - m_atExchanges.front() > std::chrono::seconds(1) || m_atExchanges.size() > CEXCHANGES_COUNTED_MAX)
        m_atExchanges.pop_front();
}

PROGRAM_SUMMARY CProgram::Summary()
{
    const Clock::time_point tNow = Clock::now();
    std::lock_guard<std::mutex> lock(m_mutex);
    while (!m_atExchanges.empty() && tNow - m_atExchanges.front() > std::chrono::seconds(1))
        m_atExchanges.pop_front();
    return PROGRAM_SUMMARY{m_sAddress, m_tSince, static_cast<double>(m_atExchanges.size())};
}

std::shared_ptr<CProgram> CProgramList::Join(const std::string& sAddress, CHANNEL channel)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An interpreter connection belongs to the program that awaits it; else, as a telemetry
    // connection does, to the newest that lacks one.
    std::shared_ptr<CProgram> pJoined;
    for (auto it = m_programs.rbegin(); it != m_programs.rend(); ++it) {
        CProgram& program = **it;
        if (program.m_sAddress != sAddress || program.m_abConnected[channel])
            continue;
        if (pJoined == nullptr)
            pJoined = *it;
        if (channel == CHANNEL_RCODE && program.m_bAwaitingRcode && Clock::now() - program.m_tGreeted < RCODE_AWAITED_FOR) {
            pJoined = *it;
            break;
        }
        if (channel == CHANNEL_TELEMETRY)
            break;
    }
    if (pJoined != nullptr) {
        pJoined->m_abConnected[channel] = true;
        pJoined->m_bAwaitingRcode = false;
        m_changed.notify_all();
        return pJoined;
    }
    auto pProgram = std::make_shared<CProgram>(sAddress, m_pSlots);
    pProgram->m_abConnected[channel] = true;
    m_programs.push_back(pProgram);
    return pProgram;
}

bool CProgramList::OtherAwaitsRcode(const CProgram& program) const
{
    const Clock::time_point tNow = Clock::now();
    for (const auto& pOther : m_programs)
        if (pOther.get() != &program && pOther->m_sAddress == program.m_sAddress && pOther->m_bAwaitingRcode &&
            tNow - pOther->m_tGreeted < RCODE_AWAITED_FOR)
            return true;
    return false;
}

void CProgramList::TakeGreetingTurn(const std::shared_ptr<CProgram>& pProgram, int msWait)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const Clock::time_point tUntil = Clock::now() + std::chrono::milliseconds(msWait);
    // Woken when a program is joined or leaves; an awaited connection that never comes runs out.
    while (OtherAwaitsRcode(*pProgram) && Clock::now() < tUntil)
        m_changed.wait_for(lock, std::chrono::milliseconds(10));
    pProgram->m_tGreeted = Clock::now();
    pProgram->m_bAwaitingRcode = !pProgram->m_abConnected[CHANNEL_RCODE];
}

void CProgramList::Leave(const std::shared_ptr<CProgram>& pProgram, CHANNEL channel)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    pProgram->m_abConnected[channel] = false;
    pProgram->m_bAwaitingRcode = false;
    m_changed.notify_all();
    if (!pProgram->m_abConnected[CHANNEL_TELEMETRY] && !pProgram->m_abConnected[CHANNEL_RCODE])
        m_programs.erase(std::remove(m_programs.begin(), m_programs.end(), pProgram), m_programs.end());
}

std::vector<PROGRAM_SUMMARY> CProgramList::Summaries()
{
    std::vector<std::shared_ptr<CProgram>> programs;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        programs = m_programs;
    }
    std::vector<PROGRAM_SUMMARY> summaries;
    for (const auto& pProgram : programs)
        summaries.push_back(pProgram->Summary());
    return summaries;
}
