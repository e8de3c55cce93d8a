/*
 * Takes timed samples of several operations in rotating order and reduces them to a median and
 * quartiles. Operations are added first; Run then warms each one up, sets its batch size, drops
 * older samples and times the rounds. A failing operation ends Run at once, leaving the samples
 * taken so far.
 */
#include "bench/interleaved.h"

#include <algorithm>
#include <chrono>
#include <cmath>

int CInterleaved::Add(std::function<bool()> fnRun, double dSecondsPerSample)
{
    m_vOperations.push_back({fnRun, dSecondsPerSample, 1, {}});
    return static_cast<int>(m_vOperations.size()) - 1;
}

bool CInterleaved::Sample(OPERATION& operation, double* pdSeconds)
{
    const auto tStart = std::chrono::steady_clock::now();
    for (int i = 0; i < operation.cRunsPerSample; ++i)
        if (!operation.fnRun())
            return false;
    *pdSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count();
    return true;
}

bool CInterleaved::Run(int cWarmUp, int cRounds)
{
    double dSeconds = 0;
    for (OPERATION& operation : m_vOperations) {
        operation.cRunsPerSample = 1;
        double dFastest = 0;
        for (int i = 0; i < cWarmUp; ++i) {
            if (!Sample(operation, &dSeconds))
                return false;
            // The fastest run sets the batch size, since one slow run would make the batches too
            // short.
            dFastest = i == 0 ? dSeconds : std::min(dFastest, dSeconds);
        }
        // For 1 ms a sample and a fastest run of 0.3 ms, 3.33 is rounded up to 4 runs. Without
        // warm-up it stays at one.
        if (dFastest > 0 && dFastest < operation.dSecondsPerSample)
            operation.cRunsPerSample = static_cast<int>(std::ceil(operation.dSecondsPerSample / dFastest));
        operation.vdSecondsPerRun.clear();
    }
    const int cOperations = static_cast<int>(m_vOperations.size());
    for (int iRound = 0; iRound < cRounds; ++iRound) {
        for (int i = 0; i < cOperations; ++i) {
            // With three operations, round 0 runs 0, 1, 2 and round 1 runs 1, 2, 0.
            OPERATION& operation = m_vOperations[static_cast<size_t>((iRound + i) % cOperations)];
            if (!Sample(operation, &dSeconds))
                return false;
            operation.vdSecondsPerRun.push_back(dSeconds / operation.cRunsPerSample);
        }
    }
    return true;
}

RUN_TIMES CInterleaved::Times(int iOperation) const
{
    std::vector<double> vd = m_vOperations[static_cast<size_t>(iOperation)].vdSecondsPerRun;
    if (vd.empty())
        return {0, 0, 0};
    std::sort(vd.begin(), vd.end());
    const size_t c = vd.size();
    // Of 8 sorted samples these are numbers 4, 2 and 6, counted from 0; nothing is averaged.
    return {vd[c / 2], vd[c / 4], vd[c * 3 / 4]};
}
