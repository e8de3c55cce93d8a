// The benchmark: every figure beside its floor, measured in turns in this one run, printed as rows
// of what was measured, a tab, and the figure (bench/run.sh sets both builds' rows side by side).
//
//     bench_kevu                 all the rows
//     bench_kevu --repeat NAME N only the exchange NAME, N times, for counting its system calls
#include "bench/decode_comparison.h"
#include "bench/exchange_comparison.h"
#include "bench/relay_comparison.h"
#include "bench/reply_collection.h"
#include "bench/waiting.h"
#include "kevuh25.h"
#include "simulator/picture.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The value query's target is wider where every socket call passes through Wine's server: the
// builds for Windows are measured under Wine.
#ifndef KEVU_BENCH_VALUE_QUERY_TARGET
#error "bench/CMakeLists.txt gives the value query's target"
#endif

int main(int argc, char** argv)
{
    // What the peer sends and the decode reads: the simulated device's scene, its first frame.
    static BYTE abPicture[CB_PICTURE], abFrame[CB_LARGE_IMAGE], abMap[CB_COLOR_DATA];
    CScene scene;
    scene.Render(1, abPicture);
    EncodeCameraFrame(abFrame, abPicture);
    DetectColors(abMap, abPicture);

    if (argc == 4 && strcmp(argv[1], "--repeat") == 0)
        return RepeatExchange(abFrame, abMap, argv[2], atoi(argv[3])) ? 0 : 1;
    if (argc != 1) {
        fprintf(stderr, "usage: %s [--repeat NAME COUNT], NAME one of %s\n", argv[0], EXCHANGE_NAMES);
        return 2;
    }
    const bool bDone = CompareDecodes(abFrame) && CompareExchanges(abFrame, abMap, KEVU_BENCH_VALUE_QUERY_TARGET) &&
                       CompareRelayWithDirectFetch() && CompareReplyCollection() && MeasureWaiting();
    fflush(stdout);
    return bDone ? 0 : 1;
}
