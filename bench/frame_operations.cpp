/*
 * Runs the copy or one of the decodes by number on a shared packet and bitmap, and turns measured
 * times into ratios. PrepareFrameOperations has to fill the packet before the first run. Every run
 * writes the same bitmap, so runs must not overlap. A FRAME_OPERATION value indexes the names and
 * the caller's seconds alike.
 */
#include "bench/frame_operations.h"

#include "kevuh25_frame.h"
#include "simulator/picture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Not static: the compiler must keep every write to them.
BYTE theBenchFrame[CB_LARGE_IMAGE];
BYTE theBenchBitmap[CB_LARGE_IMAGE_BITMAP];

// Must stay in the order of FRAME_OPERATION, or times appear under the wrong name.
static const char* const theOperationNames[C_FRAME_OPERATIONS] = {
    "memcpy 31700 -> 76032 bytes",
    "DecodeLargeImage",
    "decode, scalar path",
    "plain double-precision decode",
};

const char* FrameOperationName(int iOperation)
{
    return theOperationNames[iOperation];
}

void PrepareFrameOperations()
{
    CScene scene;
    BYTE abPicture[CB_PICTURE];
    scene.Render(1, abPicture);
    EncodeCameraFrame(theBenchFrame, abPicture);
}

// As many bytes written as the decode writes, read from the packet: twice, then its beginning.
static void CopyFrameIntoBitmap()
{
    // The pieces start at 0, 31700 and 63400; std::min cuts the last to 12632 bytes, so the copy
    // ends exactly at 76032.
    for (int ib = 0; ib < CB_LARGE_IMAGE_BITMAP; ib += CB_LARGE_IMAGE)
        memcpy(theBenchBitmap + ib, theBenchFrame, std::min(CB_LARGE_IMAGE, CB_LARGE_IMAGE_BITMAP - ib));
}

void RunFrameOperation(int iOperation)
{
    // A number without a case does nothing.
    switch (iOperation) {
    case OP_COPY:
        CopyFrameIntoBitmap();
        break;
    case OP_DECODE:
        DecodeLargeImage(theBenchBitmap, theBenchFrame);
        break;
    case OP_DECODE_SCALAR:
        DecodeLargeImageScalar(theBenchBitmap, theBenchFrame);
        break;
    case OP_DECODE_PLAIN:
        DecodeLargeImageWith(UnpackPlane, ConvertYuvToBgr, theBenchBitmap, theBenchFrame);
        break;
    }
}

// iNumerator and iDenominator are FRAME_OPERATION values, used as indexes into adSeconds.
struct COMPARISON {
    const char* szWhat;
    int iNumerator;
    int iDenominator;
    // The ratio's bound: at most dAtMost, or at least dAtLeast (0 where there is none).
    double dAtMost;
    double dAtLeast;
};

static const COMPARISON theComparisons[] = {
    {"DecodeLargeImage / memcpy", OP_DECODE, OP_COPY, 8, 0},
    {"plain decode / DecodeLargeImage", OP_DECODE_PLAIN, OP_DECODE, 0, 10},
    {"scalar path / memcpy (no target)", OP_DECODE_SCALAR, OP_COPY, 0, 0},
    {"plain decode / scalar path (no target)", OP_DECODE_PLAIN, OP_DECODE_SCALAR, 0, 0},
};

void PrintFrameComparisons(const double* adSeconds)
{
    printf("\nOne camera frame (DecodeLargeImage on its %s path here):\n", ProcessorHasSsse3() ? "SSSE3" : "scalar");
    for (const COMPARISON& c : theComparisons) {
        const double dNumerator = adSeconds[c.iNumerator], dDenominator = adSeconds[c.iDenominator];
        // An operation that did not run has 0 seconds; its rows are left out, which also avoids
        // dividing by zero.
        if (dNumerator <= 0 || dDenominator <= 0)
            continue;
        const double dRatio = dNumerator / dDenominator;
        printf("  %-40s %7.2f x", c.szWhat, dRatio);
        // A decode of 12 us beside a copy of 2 us gives 6 x, which meets a bound of at most 8.
        if (c.dAtMost > 0)
            printf("   target at most %g x: %s", c.dAtMost, dRatio <= c.dAtMost ? "met" : "NOT MET");
        if (c.dAtLeast > 0)
            printf("   target at least %g x: %s", c.dAtLeast, dRatio >= c.dAtLeast ? "met" : "NOT MET");
        printf("\n");
    }
}
