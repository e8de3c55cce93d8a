// Times several operations in turns: each round takes one sample of every operation, in an order
// that moves on by one each round, so that what the machine does meanwhile falls on all of them
// alike. A sample is one run, or for an operation shorter than the clock can see well, a batch of
// runs long enough for it.
#pragma once

#include <functional>
#include <vector>

// Seconds per run over the samples: the median and the quartiles on either side of it.
struct RUN_TIMES {
    double dMedian;
    double dLowQuartile;
    double dHighQuartile;
};

class CInterleaved {
public:
    // fnRun returns false on failure, which ends the measurement. Batches are made to last at
    // least dSecondsPerSample (0: one run a sample). Returns the operation's index.
    int Add(std::function<bool()> fnRun, double dSecondsPerSample);
    // cWarmUp rounds untimed (after which the batch sizes are set), then cRounds timed ones.
    bool Run(int cWarmUp, int cRounds);
    RUN_TIMES Times(int iOperation) const;

private:
    struct OPERATION {
        std::function<bool()> fnRun;
        double dSecondsPerSample;
        int cRunsPerSample;
        std::vector<double> vdSecondsPerRun;
    };
    bool Sample(OPERATION& operation, double* pdSeconds);

    std::vector<OPERATION> m_vOperations;
};
