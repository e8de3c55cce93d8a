#include "tools/serve/program_list.h"

#include <algorithm>

using Clock = std::chrono::steady_clock;

// So many exchanges a second are counted at most: a flood is told as that many.
static const size_t CEXCHANGES_COUNTED_MAX = 100000;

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
    for (auto it = m_programs.rbegin(); it != m_programs.rend(); ++it)
        if ((*it)->m_sAddress == sAddress && !(*it)->m_abConnected[channel]) {
            (*it)->m_abConnected[channel] = true;
            return *it;
        }
    auto pProgram = std::make_shared<CProgram>(sAddress, m_pSlots);
    pProgram->m_abConnected[channel] = true;
    m_programs.push_back(pProgram);
    return pProgram;
}

void CProgramList::Leave(const std::shared_ptr<CProgram>& pProgram, CHANNEL channel)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    pProgram->m_abConnected[channel] = false;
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
