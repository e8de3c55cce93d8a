// The plain decode, step by step as the frame is defined: each sample unpacked, each pixel converted
// in double precision. The fast paths are checked against it; only tests, fuzzers and benchmarks
// link it, so it does not ship in the libraries.
#include "kevuh25/frame_plain.h"
#include "kevuh25/frame_groups.h"
#include "kevuh25/frame_pixel.h"

#include <cstring>

static const char theModuleName[] = "kevuh25";

// ---- One pixel in double precision ----

BYTE ClampToByte(int n)
{
    return Clamp(n);
}

void ConvertYuvToBgr(BYTE* pbBitmap, const BYTE* pbY, const BYTE* pbV, const BYTE* pbU)
{
    ConvertInDoublePrecision(pbBitmap, pbY, pbV, pbU);
}

// ---- Unpacking ----

void UnpackPlane(BYTE* pbOut, const BYTE* pbIn, bool bDouble)
{
    const int cbIn = bDouble ? CB_COLOR_PLANE : CB_Y_PLANE;
    const BYTE* const pbOutExpected = pbOut + CB_SAMPLE_PLANE;
    KEVU_ASSERT(cbIn % 5 == 0);
    pbOut = UnpackGroups(pbOut, pbIn, cbIn, bDouble);
    KEVU_ASSERT(pbOut == pbOutExpected);
}

// ---- The decode ----

void DecodeLargeImageWith(PFNUNPACKPLANE pfnUnpackPlane, PFNCONVERTYUVTOBGR pfnConvert, BYTE* pbBitmap,
                          const BYTE* pbFrame)
{
    BYTE abY[CB_SAMPLE_PLANE];
    BYTE abU[CB_SAMPLE_PLANE];
    BYTE abV[CB_SAMPLE_PLANE];
    pfnUnpackPlane(abY, pbFrame + OFFSET_Y_PLANE, false);
    pfnUnpackPlane(abU, pbFrame + OFFSET_U_PLANE, true);
    pfnUnpackPlane(abV, pbFrame + OFFSET_V_PLANE, true);
    pfnConvert(pbBitmap, abY, abV, abU);
    memset(pbBitmap, 0, CB_BITMAP_BLACK);
}
