// Handles across one partition, each judged by what it should meet; none may hand back a stale
// result. A partition of a third of the library's write-off or less leaves every handle its
// connections: TCP sends what is owed again at intervals that double, and so delivers it well
// within the write-off, and the handle is in step again. One longer than the write-off loses
// them: a handle that keeps to its connections fails every call with KEVU_ERROR_CLOSED from then
// on, and never hands back the old reply TCP still delivers; one that reconnects is back soon
// after the link, in the time its next try takes to be due plus the device's own time to take it.
// Between the two, TCP's next try may come after the write-off, and a device may drop a client
// idle that long: a handle that reconnects is back, one that keeps to its connections may not be.
#include "tests/network/in_step_modes.h"

#include "tests/network/judged_calls.h"
#include "tests/network/partition_clock.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

// A debt of which nothing came for this long is written off, its connection closed (kevu.h, "In
// step").
const long long MS_WRITE_OFF = 30000;
// How much longer than the write-off a partition must be for the loss to be sure: the debts begin
// with the calls at its start, and a loaded machine may be slow to see one past hope.
const long long MS_WRITE_OFF_MARGIN = 5000;
// The longest the link can be back before a lost channel connects again: once the first tries
// have failed they begin 4 s apart, and a try's connect, which Linux sends again after 1 s, sees
// a link that came back in its first second. The device's own time and a loaded machine's delays
// come on top of it.
const long long MS_NEXT_TRY = 3000;
const long long MS_LOADED_MARGIN = 4000;
// Calls before the partition, and how long a handle is watched after it: until it has been in
// step for a few rounds, or for a while once it has lost its connections for good.
const long long MS_BEFORE = 2000;
const int C_ROUNDS_IN_STEP = 5;
const long long MS_WATCH_IN_STEP = 60000;
const long long MS_WATCH_LOST = 15000;
// A round of calls that fail at once is not repeated sooner than this, so that a handle that has
// lost its connections does not spin through them.
const long long MS_ROUND_MIN = 100;

double ThreadCpuSeconds()
{
    rusage usage;
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// What one handle met.
struct HANDLE_RUN {
    HANDLED_DEVICE device;
    TALLY tally;
    // The device's own time: the handle's open (both connects, greeting, the Rcode pause, the
    // version) and the median of its rounds on the good link.
    long long msOpen = 0;
    std::vector<long long> vmsRoundsBefore;
    // After the link's return: the first good call, the first round wholly good, how many rounds
    // were, and how many calls failed otherwise than with KEVU_ERROR_CLOSED.
    long long msFirstGood = -1;
    long long msInStep = -1;
    int cRoundsInStep = 0;
    int cCallsAfter = 0;
    int cNotClosedAfter = 0;
    double dCpuShare = 0;
    int cReconnects = 0;
};

class CHandleThread {
public:
    CHandleThread(const HANDLED_DEVICE& device, const CPartitionClock& clock, std::atomic<int>* pcOpened)
        : m_clock(clock), m_pcOpened(pcOpened)
    {
        m_run.device = device;
    }
    void Run();
    const HANDLE_RUN& Result() const { return m_run; }

private:
    // One call's outcome, as the phase it began in counts it.
    void Note(OUTCOME outcome, int nResult, PHASE phase);
    bool Watched() const;

    const CPartitionClock& m_clock;
    std::atomic<int>* const m_pcOpened;
    HANDLE_RUN m_run;
    // Since when every call has failed with KEVU_ERROR_CLOSED; -1 while they do not.
    long long m_msClosedSince = -1;
};

void CHandleThread::Note(OUTCOME outcome, int nResult, PHASE phase)
{
    if (phase != PHASE_AFTER)
        return;
    ++m_run.cCallsAfter;
    if (outcome == OUTCOME_FAILED && nResult != KEVU_ERROR_CLOSED)
        ++m_run.cNotClosedAfter;
    if (outcome == OUTCOME_OK && m_run.msFirstGood < 0)
        m_run.msFirstGood = MsNow() - m_clock.MsBack();
}

bool CHandleThread::Watched() const
{
    const long long msNow = MsNow();
    // A handle that does not reconnect and whose channels are both closed stays so: it is watched
    // a while longer, for an old reply that TCP delivers once the link is back.
    const bool bLost = m_msClosedSince >= 0 && msNow - std::max(m_msClosedSince, m_clock.MsBack()) >= MS_WATCH_LOST;
    return m_run.cRoundsInStep >= C_ROUNDS_IN_STEP || bLost || msNow - m_clock.MsBack() >= MS_WATCH_IN_STEP;
}

void CHandleThread::Run()
{
    const long long msOpening = MsNow();
    kevu_device* p = Open(m_run.device.szAddress);
    m_run.msOpen = MsNow() - msOpening;
    kevu_set_reconnect(p, m_run.device.bReconnect ? 1 : 0);
    ++*m_pcOpened;
    double sCpuDown = 0;
    long long msDownFrom = 0;
    PHASE phaseLast = PHASE_BEFORE;
    for (;;) {
        const PHASE phase = m_clock.Phase();
        if (phase == PHASE_AFTER && Watched())
            break;
        if (phase != phaseLast && phase == PHASE_DURING) {
            sCpuDown = ThreadCpuSeconds();
            msDownFrom = MsNow();
        }
        if (phase != phaseLast && phase == PHASE_AFTER && phaseLast == PHASE_DURING)
            m_run.dCpuShare = (ThreadCpuSeconds() - sCpuDown) / std::max(1LL, MsNow() - msDownFrom) * 1000.0;
        phaseLast = phase;
        const long long msRound = MsNow();
        int nFrameResult = KEVU_OK;
        const OUTCOME frame = FetchFrame(p, &m_run.tally, &nFrameResult);
        Note(frame, nFrameResult, phase);
        int nTicksResult = KEVU_OK;
        const OUTCOME ticks = AskTicks(p, m_run.device.msOffset, &m_run.tally, &nTicksResult);
        Note(ticks, nTicksResult, phase);
        if (nFrameResult != KEVU_ERROR_CLOSED || nTicksResult != KEVU_ERROR_CLOSED || m_run.device.bReconnect)
            m_msClosedSince = -1;
        else if (m_msClosedSince < 0)
            m_msClosedSince = msRound;
        const bool bGood = frame == OUTCOME_OK && ticks == OUTCOME_OK;
        if (phase == PHASE_BEFORE)
            m_run.vmsRoundsBefore.push_back(MsNow() - msRound);
        if (phase == PHASE_AFTER && bGood && m_run.msInStep < 0)
            m_run.msInStep = MsNow() - m_clock.MsBack();
        if (phase == PHASE_AFTER && bGood)
            ++m_run.cRoundsInStep;
        SleepUntil(msRound + MS_ROUND_MIN);
    }
    m_run.cReconnects = kevu_reconnects(p);
    kevu_close(p);
}

// Prints what the handle met and judges it: true when it met what it should.
bool Judge(HANDLE_RUN run, long long msPartition)
{
    std::sort(run.vmsRoundsBefore.begin(), run.vmsRoundsBefore.end());
    const long long msRound = run.vmsRoundsBefore.empty() ? 0 : run.vmsRoundsBefore[run.vmsRoundsBefore.size() / 2];

    const char* szKind = run.device.bReconnect ? "reconnects" : "keeps its connections";
    char szWhat[128];
    std::snprintf(szWhat, sizeof szWhat, "%s (%s)", run.device.szAddress, szKind);
    Print(szWhat, run.tally);
    const bool bShort = msPartition <= MS_WRITE_OFF / 3;
    const bool bLong = msPartition >= MS_WRITE_OFF + MS_WRITE_OFF_MARGIN;
    const long long msBound = MS_NEXT_TRY + run.msOpen + msRound + MS_LOADED_MARGIN;
    std::printf("%s: ", szWhat);
    if (run.msFirstGood >= 0)
        std::printf("first good call %.1f s after the link returned, ", run.msFirstGood / 1000.0);
    else
        std::printf("no good call after the link returned, ");
    if (run.msInStep >= 0)
        std::printf("in step %.1f s after it", run.msInStep / 1000.0);
    else
        std::printf("never in step");
    if (bLong && run.device.bReconnect)
        std::printf(" (at most %.1f s: %.1f s for the next try, %.1f s to open, %.1f s a round, %.1f s of margin)",
                    msBound / 1000.0, MS_NEXT_TRY / 1000.0, run.msOpen / 1000.0, msRound / 1000.0,
                    MS_LOADED_MARGIN / 1000.0);
    std::printf("; %d reconnects; %d of %d calls after it failed otherwise than closed; %.1f %% of a processor while "
                "the link was down\n",
                run.cReconnects, run.cNotClosedAfter, run.cCallsAfter, 100.0 * run.dCpuShare);
    // Far below a processor: a call that spins would take all of one.
    bool bMet = run.tally.cStale == 0 && run.dCpuShare < 0.5;
    if (bShort || run.device.bReconnect)
        bMet = bMet && run.msInStep >= 0;
    if (bLong && run.device.bReconnect)
        bMet = bMet && run.msInStep <= msBound && run.cReconnects > 0;
    if (bLong && !run.device.bReconnect)
        bMet = bMet && run.msFirstGood < 0 && run.cCallsAfter > 0 && run.cNotClosedAfter == 0 && run.cReconnects == 0;
    if (!bMet)
        std::printf("%s: not what it should meet\n", szWhat);
    return bMet;
}

} // namespace

int Partition(int sPartition, const char* szDrop, const char* szUndrop, const std::vector<HANDLED_DEVICE>& vDevices)
{
    CPartitionClock clock(szDrop, szUndrop, sPartition);
    std::atomic<int> cOpened(0);
    std::vector<CHandleThread> vHandles;
    vHandles.reserve(vDevices.size());
    for (const HANDLED_DEVICE& device : vDevices)
        vHandles.emplace_back(device, clock, &cOpened);
    std::vector<std::thread> vThreads;
    for (CHandleThread& handle : vHandles)
        vThreads.emplace_back(&CHandleThread::Run, &handle);
    while (cOpened.load() < static_cast<int>(vDevices.size()))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(MS_BEFORE));
    clock.Begin();
    for (std::thread& thread : vThreads)
        thread.join();
    if (!clock.End()) {
        std::fprintf(stderr, "in_step_client: the link could not be cut or mended\n");
        return 2;
    }
    std::printf("a %d s partition\n", sPartition);
    bool bAllMet = true;
    for (const CHandleThread& handle : vHandles)
        bAllMet = Judge(handle.Result(), clock.MsPartition()) && bAllMet;
    return bAllMet ? 0 : 1;
}
