/*
 * Checks that the ways of decoding a camera packet agree byte for byte, then times them in turns
 * against a plain memory copy and prints times and ratios. CompareDecodes first copies the packet
 * into a shared buffer, which the timed decodes and the copy read, and they write to one shared
 * bitmap. It builds a list of decodes, verifies each entry, and only then registers the entries
 * with CInterleaved. The index returned at registration is the key to an entry's times after the
 * run.
 */
#include "bench/decode_comparison.h"

#include "bench/interleaved.h"
#include "bench/plain_convert_sse2.h"
#include "bench/report.h"
#include "kevuh25/frame_plain.h"
#include "pictures/pixel_order.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

static const int C_WARM_UP = 5;
static const int C_ROUNDS = 300;
// A run shorter than this is repeated within one sample, so 300 rounds give each operation at
// least about 0.15 s of timed work.
static const double SECONDS_PER_SAMPLE = 500e-6;
static const double DECODE_TARGET_AT_MOST = 4;

// Whether this file, built as the library is, does double-precision arithmetic on the x87 unit:
// the compiler reports SSE2 arithmetic where it uses it.
#if defined(__SSE2_MATH__)
static const bool LIBRARY_ARITHMETIC_IS_X87 = false;
#else
static const bool LIBRARY_ARITHMETIC_IS_X87 = true;
#endif

// Not static: the compiler must keep every write to them.
BYTE theDecodeFrame[CB_LARGE_IMAGE];
BYTE theDecodeBitmap[CB_LARGE_IMAGE_BITMAP];

// As many bytes written as the decode writes, from the packet: the bitmap's 76032 bytes copied from
// the packet's 31700 twice and then from its first 12632.
static void CopyFrameIntoBitmap(BYTE* pbBitmap, const BYTE* pbFrame)
{
    // The offsets are 0, 31700 and 63400. std::min cuts the last copy to 12632 bytes; a full one
    // would end at 95100, past the bitmap's 76032.
    for (int ib = 0; ib < CB_LARGE_IMAGE_BITMAP; ib += CB_LARGE_IMAGE)
        memcpy(pbBitmap + ib, pbFrame, static_cast<size_t>(std::min(CB_LARGE_IMAGE, CB_LARGE_IMAGE_BITMAP - ib)));
}

static void DecodePlainSse2(BYTE* pbBitmap, const BYTE* pbFrame)
{
    DecodeLargeImageWith(UnpackPlane, ConvertYuvToBgrSse2, pbBitmap, pbFrame);
}

static void DecodePlainAsBuilt(BYTE* pbBitmap, const BYTE* pbFrame)
{
    DecodeLargeImageWith(UnpackPlane, ConvertYuvToBgr, pbBitmap, pbFrame);
}

// iOperation is only a placeholder 0 until the entry is registered for timing.
struct DECODE {
    std::string strWhat;
    PFNDECODELARGEIMAGE pfnDecode;
    int iOperation;
};

bool CompareDecodes(const BYTE* pbFrame)
{
    memcpy(theDecodeFrame, pbFrame, CB_LARGE_IMAGE);
    std::vector<DECODE> vDecodes;
    // Must stay the first entry: its times are read below as vDecodes[0].
    vDecodes.push_back({"DecodeLargeImage", DecodeLargeImage, 0});
    for (const DECODE_PATH& path : theDecodePaths)
        if (path.pfnAvailable())
            vDecodes.push_back({std::string(path.szName) + " path", path.pfnDecode, 0});
    vDecodes.push_back({"plain decode, SSE2 build", DecodePlainSse2, 0});
    // Elsewhere the library's own build already uses SSE2 arithmetic, so this row would tell
    // nothing new.
    if (LIBRARY_ARITHMETIC_IS_X87)
        vDecodes.push_back({"plain decode, x87 build (the library's own here)", DecodePlainAsBuilt, 0});

    // The reference bytes need a buffer of their own, as each decode checked below overwrites
    // theDecodeBitmap.
    std::vector<BYTE> vbPlain(CB_LARGE_IMAGE_BITMAP);
    DecodePlainAsBuilt(vbPlain.data(), theDecodeFrame);
    for (const DECODE& decode : vDecodes) {
        // Without this fill, a decode that skipped some bytes would pass on the correct ones left
        // by the decode before it.
        memset(theDecodeBitmap, 0xA5, sizeof theDecodeBitmap);
        decode.pfnDecode(theDecodeBitmap, theDecodeFrame);
        if (memcmp(theDecodeBitmap, vbPlain.data(), CB_LARGE_IMAGE_BITMAP) != 0) {
            printf("%s gives other bytes than the plain decode\n", decode.strWhat.c_str());
            return false;
        }
    }

    CInterleaved interleaved;
    const int iCopy = interleaved.Add(
        []() {
            CopyFrameIntoBitmap(theDecodeBitmap, theDecodeFrame);
            return true;
        },
        SECONDS_PER_SAMPLE);
    // What kevu_frame adds for the RGB layout: the bitmap turned over in its own bytes, red and
    // blue swapping places.
    const int iLayout = interleaved.Add(
        []() {
            SwapRedAndBlue(theDecodeBitmap, 3L * CX_LARGE_IMAGE, theDecodeBitmap, 3L * CX_LARGE_IMAGE, CX_LARGE_IMAGE,
                           CY_LARGE_IMAGE, true);
            return true;
        },
        SECONDS_PER_SAMPLE);
    for (DECODE& decode : vDecodes) {
        // The lambda runs later, inside Run, so it captures this pointer by value; a reference to
        // the loop's local would dangle by then.
        const PFNDECODELARGEIMAGE pfnDecode = decode.pfnDecode;
        decode.iOperation = interleaved.Add(
            [pfnDecode]() {
                pfnDecode(theDecodeBitmap, theDecodeFrame);
                return true;
            },
            SECONDS_PER_SAMPLE);
    }
    if (!interleaved.Run(C_WARM_UP, C_ROUNDS))
        return false;

    const RUN_TIMES copy = interleaved.Times(iCopy);
    const RUN_TIMES chosen = interleaved.Times(vDecodes[0].iOperation);
    PrintText("DecodeLargeImage takes the path", ChosenDecodePath().szName);
    PrintTime("memcpy floor: the bitmap's 76032 bytes from the packet's 31700, twice, then its first 12632", copy);
    for (const DECODE& decode : vDecodes) {
        const RUN_TIMES times = interleaved.Times(decode.iOperation);
        PrintTime(decode.strWhat.c_str(), times);
        const bool bPlain = decode.pfnDecode == DecodePlainSse2 || decode.pfnDecode == DecodePlainAsBuilt;
        if (bPlain) {
            // Here the plain decode is the numerator: 400 µs against 100 µs gives 4, the gain of
            // DecodeLargeImage. The rows below divide by the copy instead, so there smaller is
            // better.
            PrintRatio((decode.strWhat + " ÷ DecodeLargeImage").c_str(), times, chosen, 0);
        } else {
            // The target is the AVX2 path's, and DecodeLargeImage's where it takes that path.
            const PFNDECODELARGEIMAGE pfnPath =
                decode.pfnDecode == DecodeLargeImage ? ChosenDecodePath().pfnDecode : decode.pfnDecode;
            // On a processor where DecodeLargeImage chooses AVX2, both its row and that path's own
            // carry the target of 4 copy times; other rows pass 0.
            PrintRatio((decode.strWhat + " ÷ memcpy").c_str(), times, copy,
                       pfnPath == DecodeLargeImageAvx2 ? DECODE_TARGET_AT_MOST : 0);
        }
    }
    const RUN_TIMES layout = interleaved.Times(iLayout);
    PrintTime("the RGB layout of kevu_frame: the bitmap turned over, red and blue swapped", layout);
    PrintRatio("the RGB layout of kevu_frame ÷ memcpy", layout, copy, 0);
    return true;
}
