// Times a call over and over, after a few calls to warm up: the median and the mean of the
// timed calls. Shared by the benchmarks over loopback.
#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

struct CALL_TIMES {
    double dMedian;
    double dMean;
};

const int C_WARM_UP_CALLS = 16;

// False as soon as a call fails.
template <class FNCALL>
bool TimeCalls(FNCALL fnCall, int cTimed, CALL_TIMES* pTimes)
{
    for (int i = 0; i < C_WARM_UP_CALLS; ++i)
        if (!fnCall())
            return false;
    std::vector<double> vdSeconds;
    for (int i = 0; i < cTimed; ++i) {
        const auto tStart = std::chrono::steady_clock::now();
        if (!fnCall())
            return false;
        vdSeconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - tStart).count());
    }
    double dSum = 0;
    for (const double d : vdSeconds)
        dSum += d;
    std::nth_element(vdSeconds.begin(), vdSeconds.begin() + cTimed / 2, vdSeconds.end());
    pTimes->dMedian = vdSeconds[static_cast<size_t>(cTimed / 2)];
    pTimes->dMean = dSum / cTimed;
    return true;
}
