// The benchmarks on Linux: the frame operations through Google Benchmark, then the fetch over
// loopback and through the relay; the comparisons are printed from the times Google Benchmark
// measured.
#include "bench/fetch_comparison.h"
#include "bench/frame_operations.h"
#include "bench/relay_comparison.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

// Keeps the real time per iteration of each frame operation as the runs are reported, which it
// prints as a table without colours (they would land in files as escape codes).
class CRecordingReporter : public benchmark::ConsoleReporter {
public:
    CRecordingReporter() : benchmark::ConsoleReporter(OO_Tabular), m_adSeconds() {}
    const double* Seconds() const { return m_adSeconds; }

    void ReportRuns(const std::vector<Run>& vRuns) override
    {
        for (const Run& run : vRuns) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0)
                continue;
            for (int i = 0; i < C_FRAME_OPERATIONS; ++i)
                if (run.run_name.function_name == FrameOperationName(i))
                    m_adSeconds[i] = run.real_accumulated_time / static_cast<double>(run.iterations);
        }
        ConsoleReporter::ReportRuns(vRuns);
    }

private:
    double m_adSeconds[C_FRAME_OPERATIONS];
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    PrepareFrameOperations();
    for (int i = 0; i < C_FRAME_OPERATIONS; ++i) {
        benchmark::RegisterBenchmark(FrameOperationName(i), [i](benchmark::State& state) {
            for (auto _ : state) {
                RunFrameOperation(i);
                benchmark::ClobberMemory();
            }
        })->Unit(benchmark::kMicrosecond);
    }
    CRecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PrintFrameComparisons(reporter.Seconds());
    CompareFetchWithBareExchange();
    CompareRelayWithDirectFetch();
    return 0;
}
