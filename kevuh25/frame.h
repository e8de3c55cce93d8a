// The camera frame decoder's paths. DecodeLargeImage takes the AVX2 path where the processor has
// AVX2, the SSSE3 path where it has SSSE3 and the scalar path elsewhere; all give the bytes of the
// plain decode, which UnpackPlane and ConvertYuvToBgr make step by step in double precision.
// Tests and benchmarks run each path by name from theDecodePaths.
#pragma once

#include "kevuh25.h"

// The packet's planes, and the sample planes they unpack into (one byte a pixel, top row first).
const int CB_SAMPLE_PLANE = CX_LARGE_IMAGE * CY_LARGE_IMAGE;
const int CB_BITMAP_ROW = CX_LARGE_IMAGE * 3;
// The 16 leftmost pixels of the picture's bottom row always come out black.
const int CB_BITMAP_BLACK = 48;

// Any processor: the planes unpacked row by row, then tables of the double-precision results.
void DecodeLargeImageScalar(BYTE* pbBitmap, const BYTE* pbFrame);
// Only where ProcessorHasSsse3(): straight from the packet to the bitmap, 16 pixels at a time,
// shuffles unpacking the groups and exact integer arithmetic converting.
void DecodeLargeImageSsse3(BYTE* pbBitmap, const BYTE* pbFrame);
// Only where ProcessorHasAvx2(): the same arithmetic, 32 pixels at a time.
void DecodeLargeImageAvx2(BYTE* pbBitmap, const BYTE* pbFrame);

// True when the processor has SSSE3.
bool ProcessorHasSsse3();
// True when the processor has AVX2 and the system saves the 256-bit registers (the processor's
// identification and the state the system has enabled, as the compiler's runtime reads them).
bool ProcessorHasAvx2();

typedef void (*PFNDECODELARGEIMAGE)(BYTE* pbBitmap, const BYTE* pbFrame);

// A way of decoding a frame, and whether this processor can take it.
struct DECODE_PATH {
    const char* szName;
    PFNDECODELARGEIMAGE pfnDecode;
    bool (*pfnAvailable)();
};

// Every path, fastest first; DecodeLargeImage takes the first that the processor can. A test or
// a benchmark forces a path by calling its pfnDecode (where pfnAvailable() is true), which leaves
// the library's own choice as it is.
const int C_DECODE_PATHS = 3;
extern const DECODE_PATH theDecodePaths[C_DECODE_PATHS];
// The path DecodeLargeImage takes on this processor.
const DECODE_PATH& ChosenDecodePath();
