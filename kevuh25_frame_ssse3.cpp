// The camera frame decoder's vector path, built with SSSE3 enabled and run only where the
// processor has it. It goes from the packet straight to the bitmap, 16 pixels at a time: the two
// Y groups and the U and V groups of those pixels are unpacked by shuffles and multiplications
// into 16-bit words, converted by exact integer arithmetic that gives the double-precision
// results byte for byte, and interleaved into blue, green, red.
#include "kevuh25_frame.h"

#include <tmmintrin.h>

#include <cstring>

// ---- Constant vectors, built at compile time (nothing runs at load) ----

struct SHUFFLES {
    // Luma: word k of vector 0 takes the bytes of the sample of pixel 2k of the step (two groups),
    // word k of vector 1 that of pixel 2k + 1. An unsigned multiply-high by the multiplier brings
    // the sample times 8 to bits 3 to 7.
    alignas(16) BYTE abLumaWords[2][16];
    alignas(16) unsigned short awLumaMultipliers[2][8];
    // Colour: word k takes the two bytes where sample k of the group begins; multiplying by
    // 2^(11 - s), s its first bit within them, brings the sample to bits 11 to 15.
    alignas(16) BYTE abChromaWords[16];
    alignas(16) short asChromaMultipliers[8];
    // Interleaving: output vector m takes from colour c (blue, green, red) the bytes these pick;
    // a colour's 16 bytes hold its even pixels, then its odd ones.
    alignas(16) BYTE abInterleave[3][3][16];
};

static constexpr SHUFFLES MakeShuffles()
{
    SHUFFLES shuffles{};
    for (int iParity = 0; iParity < 2; ++iParity) {
        for (int k = 0; k < 8; ++k) {
            const int iPixel = 2 * k + iParity;
            const int iBit = iPixel / 8 * 40 + iPixel % 8 * 5;
            const int ib = iBit / 8, nShift = iBit % 8;
            if (nShift <= 3) {
                // Within one byte: that byte alone, high in the word, shifted left by 3 - nShift.
                shuffles.abLumaWords[iParity][2 * k] = 0x80;
                shuffles.abLumaWords[iParity][2 * k + 1] = static_cast<BYTE>(ib);
                shuffles.awLumaMultipliers[iParity][k] = static_cast<unsigned short>(1 << (11 - nShift));
            } else {
                // Across two bytes: the word shifted right by nShift - 3.
                shuffles.abLumaWords[iParity][2 * k] = static_cast<BYTE>(ib);
                shuffles.abLumaWords[iParity][2 * k + 1] = static_cast<BYTE>(ib + 1);
                shuffles.awLumaMultipliers[iParity][k] = static_cast<unsigned short>(1 << (19 - nShift));
            }
        }
    }
    for (int k = 0; k < 8; ++k) {
        shuffles.abChromaWords[2 * k] = static_cast<BYTE>(5 * k / 8);
        shuffles.abChromaWords[2 * k + 1] = static_cast<BYTE>(5 * k / 8 + 1);
        shuffles.asChromaMultipliers[k] = static_cast<short>(1 << (11 - 5 * k % 8));
    }
    for (int m = 0; m < 3; ++m) {
        for (int c = 0; c < 3; ++c) {
            for (int i = 0; i < 16; ++i) {
                const int ib = 16 * m + i, iPixel = ib / 3;
                shuffles.abInterleave[m][c][i] = static_cast<BYTE>(ib % 3 == c ? iPixel % 2 * 8 + iPixel / 2 : 0x80);
            }
        }
    }
    return shuffles;
}

alignas(16) static constexpr SHUFFLES theShuffles = MakeShuffles();

static inline __m128i Load(const void* pv)
{
    return _mm_loadu_si128(static_cast<const __m128i*>(pv));
}

static inline void Store(void* pv, __m128i x)
{
    _mm_storeu_si128(static_cast<__m128i*>(pv), x);
}

// ---- Unpacking ----

// y = 8Y of the step's even (0) or odd (1) pixels, from its two Y groups at byte 0.
static inline __m128i LumaWords(__m128i xGroups, int iParity)
{
    const __m128i xWords = _mm_shuffle_epi8(xGroups, Load(theShuffles.abLumaWords[iParity]));
    return _mm_and_si128(_mm_mulhi_epu16(xWords, Load(theShuffles.awLumaMultipliers[iParity])), _mm_set1_epi16(0xF8));
}

// k = U - 16 (or V - 16) of the eight samples of the group at byte 0: the sample's top bit
// flipped and the five bits taken as signed.
static inline __m128i CentredChroma(__m128i xGroup)
{
    const __m128i xWords = _mm_shuffle_epi8(xGroup, Load(theShuffles.abChromaWords));
    const __m128i xHigh = _mm_mullo_epi16(xWords, Load(theShuffles.asChromaMultipliers));
    return _mm_srai_epi16(_mm_xor_si128(xHigh, _mm_set1_epi16(-0x8000)), 11);
}

// ---- Conversion ----

// With y = 8Y, u = 8U - 128 = 8 ku and v = 8V - 128 = 8 kv (ku and kv from -16 to 15), each
// result is y plus a chroma offset, clamped:
//   red   = y + floor(11.26 kv)                    (1.4075 x 8 = 11.26)
//   blue  = y + floor(14.232 ku)                   (1.779 x 8 = 14.232)
//   green = y + floor(-2.764 ku - 5.7352 kv)       (0.3455 x 8, 0.7169 x 8)
// since y is whole and clamping a truncated or a floored value gives the same byte; over these
// inputs the double results are the exact decimal ones (each at least 0.0008 from a whole number
// unless whole). The offsets come from 16-bit multiplications that keep the floor:
//   floor(11.26 kv)  = (32 kv x 23060) >> 16: 11.259766 kv, off by at most 0.0038, and 11.26 kv
//                      is whole only at kv = 0, otherwise at least 0.04 from a whole number;
//   floor(14.232 ku) = (32 ku x 29147) >> 16: 14.231934 ku, off by at most 0.0011, and 14.232 ku
//                      is whole only at ku = 0, otherwise at least 0.016 from a whole number;
//   floor(-2.764 ku - 5.7352 kv) = floor(n / 1250) - 3 ku - 6 kv with n = 295 ku + 331 kv, and
//                      floor(n / 1250) = floor((2n + 1) / 2500), where (2n + 1) / 2500, odd over
//                      even, is never whole and so at least 1/2500 from one; ((2n + 1) x 26844)
//                      >> 26 is off by at most |2n + 1| x 6.8e-9 < 1.4e-4 (|2n + 1| <= 20033).
// The tests check every one of the 32 x 32 x 32 combinations against the double arithmetic.
struct CHROMA_OFFSETS {
    __m128i xBlue, xGreen, xRed;
};

static inline CHROMA_OFFSETS ChromaOffsets(__m128i xKu, __m128i xKv)
{
    const __m128i xTwiceNPlusOne = _mm_add_epi16(
        _mm_add_epi16(_mm_mullo_epi16(xKu, _mm_set1_epi16(590)), _mm_mullo_epi16(xKv, _mm_set1_epi16(662))),
        _mm_set1_epi16(1));
    const __m128i xWhole = _mm_mullo_epi16(_mm_add_epi16(xKu, _mm_add_epi16(xKv, xKv)), _mm_set1_epi16(3));
    CHROMA_OFFSETS offsets;
    offsets.xBlue = _mm_mulhi_epi16(_mm_slli_epi16(xKu, 5), _mm_set1_epi16(29147));
    offsets.xRed = _mm_mulhi_epi16(_mm_slli_epi16(xKv, 5), _mm_set1_epi16(23060));
    offsets.xGreen = _mm_sub_epi16(_mm_srai_epi16(_mm_mulhi_epi16(xTwiceNPlusOne, _mm_set1_epi16(26844)), 10), xWhole);
    return offsets;
}

// y plus the offset of each sample for its two pixels, clamped to bytes as ClampToByte does: the
// even pixels first, then the odd ones.
static inline __m128i AddOffset(__m128i xYEven, __m128i xYOdd, __m128i xOffset)
{
    return _mm_packus_epi16(_mm_add_epi16(xYEven, xOffset), _mm_add_epi16(xYOdd, xOffset));
}

static inline __m128i Interleave(int m, __m128i xBlue, __m128i xGreen, __m128i xRed)
{
    return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(xBlue, Load(theShuffles.abInterleave[m][0])),
                                     _mm_shuffle_epi8(xGreen, Load(theShuffles.abInterleave[m][1]))),
                        _mm_shuffle_epi8(xRed, Load(theShuffles.abInterleave[m][2])));
}

// 16 pixels, 48 bitmap bytes, from the two Y groups at pbY and the U and V groups at pbU and pbV.
static inline void DecodeStep(BYTE* pbOut, const BYTE* pbY, const BYTE* pbU, const BYTE* pbV)
{
    const __m128i xY = Load(pbY);
    const __m128i xYEven = LumaWords(xY, 0);
    const __m128i xYOdd = LumaWords(xY, 1);
    const CHROMA_OFFSETS offsets = ChromaOffsets(CentredChroma(Load(pbU)), CentredChroma(Load(pbV)));
    const __m128i xBlue = AddOffset(xYEven, xYOdd, offsets.xBlue);
    const __m128i xGreen = AddOffset(xYEven, xYOdd, offsets.xGreen);
    const __m128i xRed = AddOffset(xYEven, xYOdd, offsets.xRed);
    Store(pbOut, Interleave(0, xBlue, xGreen, xRed));
    Store(pbOut + 16, Interleave(1, xBlue, xGreen, xRed));
    Store(pbOut + 32, Interleave(2, xBlue, xGreen, xRed));
}

static const int C_STEPS_PER_ROW = CX_LARGE_IMAGE / 16;
static_assert(C_STEPS_PER_ROW * 16 == CX_LARGE_IMAGE && C_STEPS_PER_ROW * 10 == CB_Y_ROW &&
                  C_STEPS_PER_ROW * 5 == CB_COLOR_ROW,
              "a row is whole steps of two Y groups and one U and one V group");

void DecodeLargeImageSsse3(BYTE* pbBitmap, const BYTE* pbFrame)
{
    // Each step loads 16 bytes where its groups begin. Past a Y or U group that stays inside the
    // packet; the V plane's last row, at the packet's end, is read from a copy.
    BYTE abLastV[CB_COLOR_ROW + 16] = {};
    memcpy(abLastV, pbFrame + OFFSET_V_PLANE + CB_COLOR_PLANE - CB_COLOR_ROW, CB_COLOR_ROW);
    for (int j = 0; j < CY_LARGE_IMAGE; ++j) {
        const BYTE* pbY = pbFrame + OFFSET_Y_PLANE + j * CB_Y_ROW;
        const BYTE* pbU = pbFrame + OFFSET_U_PLANE + j * CB_COLOR_ROW;
        const BYTE* pbV = j == CY_LARGE_IMAGE - 1 ? abLastV : pbFrame + OFFSET_V_PLANE + j * CB_COLOR_ROW;
        BYTE* pbOut = pbBitmap + (CY_LARGE_IMAGE - 1 - j) * CB_BITMAP_ROW;
        for (int i = 0; i < C_STEPS_PER_ROW; ++i)
            DecodeStep(pbOut + 48 * i, pbY + 10 * i, pbU + 5 * i, pbV + 5 * i);
    }
    memset(pbBitmap, 0, CB_BITMAP_BLACK);
}
