// One pixel of the camera frame in double precision, as ConvertYuvToBgr makes it. Every function
// here has internal linkage, so that each file that includes this header builds its own copy
// with its own instructions: the library's build, and the benchmark's build for SSE2 where the
// library's 32-bit build does its floating point on the x87 unit.
#pragma once

#include "kevuh25/frame.h"

// The conversion's arithmetic, shared by ConvertYuvToBgr and the scalar path's tables so that
// both give the same bytes: y from 0, u and v centred on 0, truncated toward zero.
static constexpr int RedOf(int y, int v)
{
    return static_cast<int>(y + 1.4075 * v);
}

static constexpr int GreenOf(int y, int u, int v)
{
    return static_cast<int>((y - 0.3455 * u) - 0.7169 * v);
}

static constexpr int BlueOf(int y, int u)
{
    return static_cast<int>(y + 1.779 * u);
}

// What ClampToByte gives.
static constexpr BYTE Clamp(int n)
{
    return n < 0 ? 0 : n > 255 ? 255 : static_cast<BYTE>(n);
}

// Walks the three sample planes pixel by pixel, each plane row into its bitmap row counted from
// the bottom; fnPixel writes one pixel's three bytes from the plane bytes y, u and v.
template <class FNPIXEL>
static inline void ForEachPixel(BYTE* pbBitmap, const BYTE* pbY, const BYTE* pbV, const BYTE* pbU, FNPIXEL fnPixel)
{
    for (int j = 0; j < CY_LARGE_IMAGE; ++j) {
        BYTE* pbOut = pbBitmap + (CY_LARGE_IMAGE - 1 - j) * CB_BITMAP_ROW;
        for (int i = 0; i < CX_LARGE_IMAGE; ++i, pbOut += 3)
            fnPixel(pbOut, *pbY++, *pbU++, *pbV++);
    }
}

// ConvertYuvToBgr: each pixel's three colours in double precision, clamped to bytes.
static inline void ConvertInDoublePrecision(BYTE* pbBitmap, const BYTE* pbY, const BYTE* pbV, const BYTE* pbU)
{
    ForEachPixel(pbBitmap, pbY, pbV, pbU, [](BYTE* pbOut, int y, int u, int v) {
        u -= 128;
        v -= 128;
        pbOut[0] = Clamp(BlueOf(y, u));
        pbOut[1] = Clamp(GreenOf(y, u, v));
        pbOut[2] = Clamp(RedOf(y, v));
    });
}
