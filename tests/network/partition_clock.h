// A partition of the link, cut and ended on a thread of its own, so that calls that block while it
// lasts do not move its start or its end; the calls see which side of it they are on.
#pragma once

#include <atomic>
#include <string>
#include <thread>

enum PHASE { PHASE_BEFORE, PHASE_DURING, PHASE_AFTER };

class CPartitionClock {
public:
    // The commands that cut the link and mend it, and how long it stays cut.
    CPartitionClock(const char* szDrop, const char* szUndrop, int sPartition);
    ~CPartitionClock();
    CPartitionClock(const CPartitionClock&) = delete;
    CPartitionClock& operator=(const CPartitionClock&) = delete;

    // Cuts the link now, and mends it after the partition's time.
    void Begin();
    PHASE Phase() const;
    // When the link was cut and when it came back, on MsNow's clock; -1 until then.
    long long MsDropped() const { return m_msDropped.load(); }
    long long MsBack() const { return m_msBack.load(); }
    long long MsPartition() const { return 1000LL * m_sPartition; }
    // Waits for the link to be back: false when a command failed.
    bool End();

private:
    void Run();

    const std::string m_sDrop;
    const std::string m_sUndrop;
    const int m_sPartition;
    std::atomic<long long> m_msDropped;
    std::atomic<long long> m_msBack;
    std::atomic<bool> m_bFailed;
    std::thread m_thread;
};
