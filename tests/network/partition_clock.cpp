/*
 * One worker thread cuts the link, sleeps and mends it, publishing both times through atomics from
 * which Phase tells callers on other threads where they stand.
 */
#include "tests/network/partition_clock.h"

#include "tests/network/judged_calls.h"

#include <cstdlib>

CPartitionClock::CPartitionClock(const char* szDrop, const char* szUndrop, int sPartition)
    : m_sDrop(szDrop), m_sUndrop(szUndrop), m_sPartition(sPartition), m_msDropped(-1), m_msBack(-1), m_bFailed(false)
{
}

CPartitionClock::~CPartitionClock()
{
    // Destroying a thread that is still joinable would terminate the program.
    End();
}

void CPartitionClock::Begin()
{
    if (!m_thread.joinable())
        m_thread = std::thread(&CPartitionClock::Run, this);
}

void CPartitionClock::Run()
{
    if (std::system(m_sDrop.c_str()) != 0)
        m_bFailed = true;
    const long long msDropped = MsNow();
    m_msDropped = msDropped;
    SleepUntil(msDropped + MsPartition());
    if (std::system(m_sUndrop.c_str()) != 0)
        m_bFailed = true;
    // Set even when a command failed, so that callers looping until PHASE_AFTER still end.
    m_msBack = MsNow();
}

PHASE CPartitionClock::Phase() const
{
    // m_msBack is tested first, because m_msDropped stays set after the link's return.
    return m_msBack.load() >= 0 ? PHASE_AFTER : m_msDropped.load() >= 0 ? PHASE_DURING : PHASE_BEFORE;
}

bool CPartitionClock::End()
{
    if (m_thread.joinable())
        m_thread.join();
    return !m_bFailed;
}
