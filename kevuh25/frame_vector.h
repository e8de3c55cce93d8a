// The camera frame decoder's vector paths, written once over a vector type and compiled in one
// file per instruction set (kevuh25/frame_ssse3.cpp, kevuh25/frame_avx2.cpp), each built for its
// own instructions and taken only where the processor has them. A vector is one or more lanes of
// 16 bytes and every operation works within each lane, so each lane decodes one step of 16
// pixels on its own: the two Y groups and the U and V groups of those pixels are unpacked by
// shuffles and multiplications into 16-bit words, converted by exact integer arithmetic that gives
// the double-precision results byte for byte, and interleaved into blue, green, red.
//
// A vector type VECTOR provides, each operation per lane as SSSE3 does it on 16 bytes:
//   VECTOR::C_LANES                  how many steps it decodes at once
//   VECTOR::Table(pv)                a table of VECTOR_CONSTANTS, its first C_LANES lanes
//   VECTOR::Lanes(pb, cbApart)       lane l from the 16 bytes at pb + l * cbApart
//   StoreLanes(pb, cbApart, x)       lane l to the 16 bytes at pb + l * cbApart
//   ShuffleBytes, AddWords, SubWords, MultiplyWords (low halves), MultiplyHighWords (signed),
//   MultiplyHighUnsignedWords, ShiftLeftWords, ShiftRightSignedWords, And, Or, Xor, and
//   PackWordsToBytes (the words of the first, then of the second, each clamped to 0..255).
// The file that instantiates these templates defines its vector type in an unnamed namespace, so
// that nothing built for one instruction set is ever linked in place of another's.
#pragma once

#include "kevuh25/frame.h"

#include <cstring>

// ---- Constant vectors ----

// The widest vector's lanes: every table is there once for each lane, so that each vector type
// reads its constants whole from memory.
const int C_LANES_MOST = 2;

struct VECTOR_CONSTANTS {
    // Luma: word k of vector 0 takes the bytes of the sample of pixel 2k of the step (two groups),
    // word k of vector 1 that of pixel 2k + 1. An unsigned multiply-high by the multiplier brings
    // the sample times 8 to bits 3 to 7.
    alignas(32) BYTE abLumaWords[2][C_LANES_MOST][16];
    alignas(32) unsigned short awLumaMultipliers[2][C_LANES_MOST][8];
    // Colour: word k takes the two bytes where sample k of the group begins; multiplying by
    // 2^(11 - s), s its first bit within them, brings the sample to bits 11 to 15.
    alignas(32) BYTE abChromaWords[C_LANES_MOST][16];
    alignas(32) short asChromaMultipliers[C_LANES_MOST][8];
    // Interleaving: output vector m takes from colour c (blue, green, red) the bytes these pick;
    // a colour's 16 bytes hold its even pixels, then its odd ones.
    alignas(32) BYTE abInterleave[3][3][C_LANES_MOST][16];
    // The arithmetic's numbers, each in every word (ChromaOffsets says what they are).
    alignas(32) short asLumaMask[C_LANES_MOST][8];
    alignas(32) short asSignBit[C_LANES_MOST][8];
    alignas(32) short asGreenOfU[C_LANES_MOST][8];
    alignas(32) short asGreenOfV[C_LANES_MOST][8];
    alignas(32) short asOne[C_LANES_MOST][8];
    alignas(32) short asBlueFactor[C_LANES_MOST][8];
    alignas(32) short asRedFactor[C_LANES_MOST][8];
    alignas(32) short asGreenFactor[C_LANES_MOST][8];
};

constexpr VECTOR_CONSTANTS MakeVectorConstants()
{
    VECTOR_CONSTANTS constants{};
    for (int iLane = 0; iLane < C_LANES_MOST; ++iLane) {
        for (int iParity = 0; iParity < 2; ++iParity) {
            for (int k = 0; k < 8; ++k) {
                const int iPixel = 2 * k + iParity;
                const int iBit = iPixel / 8 * 40 + iPixel % 8 * 5;
                const int ib = iBit / 8, nShift = iBit % 8;
                BYTE* const pbWord = &constants.abLumaWords[iParity][iLane][2 * k];
                if (nShift <= 3) {
                    // Within one byte: that byte alone, high in the word, shifted left by 3 - nShift.
                    pbWord[0] = 0x80;
                    pbWord[1] = static_cast<BYTE>(ib);
                    constants.awLumaMultipliers[iParity][iLane][k] = static_cast<unsigned short>(1 << (11 - nShift));
                } else {
                    // Across two bytes: the word shifted right by nShift - 3.
                    pbWord[0] = static_cast<BYTE>(ib);
                    pbWord[1] = static_cast<BYTE>(ib + 1);
                    constants.awLumaMultipliers[iParity][iLane][k] = static_cast<unsigned short>(1 << (19 - nShift));
                }
            }
        }
        for (int k = 0; k < 8; ++k) {
            constants.abChromaWords[iLane][2 * k] = static_cast<BYTE>(5 * k / 8);
            constants.abChromaWords[iLane][2 * k + 1] = static_cast<BYTE>(5 * k / 8 + 1);
            constants.asChromaMultipliers[iLane][k] = static_cast<short>(1 << (11 - 5 * k % 8));
            constants.asLumaMask[iLane][k] = 0xF8;
            constants.asSignBit[iLane][k] = -0x8000;
            constants.asGreenOfU[iLane][k] = 590;
            constants.asGreenOfV[iLane][k] = 662;
            constants.asOne[iLane][k] = 1;
            constants.asBlueFactor[iLane][k] = 29147;
            constants.asRedFactor[iLane][k] = 23060;
            constants.asGreenFactor[iLane][k] = 26844;
        }
        for (int m = 0; m < 3; ++m) {
            for (int c = 0; c < 3; ++c) {
                for (int i = 0; i < 16; ++i) {
                    const int ib = 16 * m + i, iPixel = ib / 3;
                    constants.abInterleave[m][c][iLane][i] =
                        static_cast<BYTE>(ib % 3 == c ? iPixel % 2 * 8 + iPixel / 2 : 0x80);
                }
            }
        }
    }
    return constants;
}

// Built at compile time in kevuh25/frame.cpp. The paths read it from memory: where the compiler
// sees the numbers it may build them in registers at every step instead.
extern const VECTOR_CONSTANTS theVectorConstants;

// ---- Steps ----

// A step is 16 pixels of one row: two Y groups, one U and one V group, 48 bitmap bytes. Lane l
// of a vector takes the step in the same place of the l-th row after the first lane's.
const int C_STEPS_PER_ROW = CX_LARGE_IMAGE / 16;
const int CB_Y_STEP = 10;
const int CB_COLOR_STEP = 5;
const int CB_BITMAP_STEP = 48;
static_assert(C_STEPS_PER_ROW * 16 == CX_LARGE_IMAGE && C_STEPS_PER_ROW * CB_Y_STEP == CB_Y_ROW &&
                  C_STEPS_PER_ROW * CB_COLOR_STEP == CB_COLOR_ROW,
              "a row is whole steps of two Y groups and one U and one V group");

// ---- Unpacking ----

// y = 8Y of the step's even (0) or odd (1) pixels, from its two Y groups at byte 0.
template <class VECTOR>
inline VECTOR LumaWords(VECTOR xGroups, int iParity)
{
    const VECTOR xWords = ShuffleBytes(xGroups, VECTOR::Table(theVectorConstants.abLumaWords[iParity]));
    return And(MultiplyHighUnsignedWords(xWords, VECTOR::Table(theVectorConstants.awLumaMultipliers[iParity])),
               VECTOR::Table(theVectorConstants.asLumaMask));
}

// k = U - 16 (or V - 16) of the eight samples of the group at byte 0: the sample's top bit
// flipped and the five bits taken as signed.
template <class VECTOR>
inline VECTOR CentredChroma(VECTOR xGroup)
{
    const VECTOR xWords = ShuffleBytes(xGroup, VECTOR::Table(theVectorConstants.abChromaWords));
    const VECTOR xHigh = MultiplyWords(xWords, VECTOR::Table(theVectorConstants.asChromaMultipliers));
    return ShiftRightSignedWords(Xor(xHigh, VECTOR::Table(theVectorConstants.asSignBit)), 11);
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
template <class VECTOR>
struct CHROMA_OFFSETS {
    VECTOR xBlue, xGreen, xRed;
};

template <class VECTOR>
inline CHROMA_OFFSETS<VECTOR> ChromaOffsets(VECTOR xKu, VECTOR xKv)
{
    const VECTOR xTwiceNPlusOne = AddWords(AddWords(MultiplyWords(xKu, VECTOR::Table(theVectorConstants.asGreenOfU)),
                                                    MultiplyWords(xKv, VECTOR::Table(theVectorConstants.asGreenOfV))),
                                           VECTOR::Table(theVectorConstants.asOne));
    const VECTOR xKuPlusTwoKv = AddWords(xKu, AddWords(xKv, xKv));
    const VECTOR xWhole = AddWords(xKuPlusTwoKv, AddWords(xKuPlusTwoKv, xKuPlusTwoKv));
    CHROMA_OFFSETS<VECTOR> offsets;
    offsets.xBlue = MultiplyHighWords(ShiftLeftWords(xKu, 5), VECTOR::Table(theVectorConstants.asBlueFactor));
    offsets.xRed = MultiplyHighWords(ShiftLeftWords(xKv, 5), VECTOR::Table(theVectorConstants.asRedFactor));
    offsets.xGreen = SubWords(
        ShiftRightSignedWords(MultiplyHighWords(xTwiceNPlusOne, VECTOR::Table(theVectorConstants.asGreenFactor)), 10),
        xWhole);
    return offsets;
}

// y plus the offset of each sample for its two pixels, clamped to bytes as ClampToByte does: the
// even pixels first, then the odd ones.
template <class VECTOR>
inline VECTOR AddOffset(VECTOR xYEven, VECTOR xYOdd, VECTOR xOffset)
{
    return PackWordsToBytes(AddWords(xYEven, xOffset), AddWords(xYOdd, xOffset));
}

template <class VECTOR>
inline VECTOR Interleave(int m, VECTOR xBlue, VECTOR xGreen, VECTOR xRed)
{
    return Or(Or(ShuffleBytes(xBlue, VECTOR::Table(theVectorConstants.abInterleave[m][0])),
                 ShuffleBytes(xGreen, VECTOR::Table(theVectorConstants.abInterleave[m][1]))),
              ShuffleBytes(xRed, VECTOR::Table(theVectorConstants.abInterleave[m][2])));
}

// One step in each lane, from its two Y groups at pbY and its U and V groups at pbU and pbV, into
// the 48 bitmap bytes at pbOut (each further lane a plane row on, and a bitmap row back).
template <class VECTOR>
inline void DecodeSteps(BYTE* pbOut, const BYTE* pbY, const BYTE* pbU, const BYTE* pbV)
{
    const VECTOR xY = VECTOR::Lanes(pbY, CB_Y_ROW);
    const VECTOR xYEven = LumaWords(xY, 0);
    const VECTOR xYOdd = LumaWords(xY, 1);
    const CHROMA_OFFSETS<VECTOR> offsets = ChromaOffsets(CentredChroma(VECTOR::Lanes(pbU, CB_COLOR_ROW)),
                                                         CentredChroma(VECTOR::Lanes(pbV, CB_COLOR_ROW)));
    const VECTOR xBlue = AddOffset(xYEven, xYOdd, offsets.xBlue);
    const VECTOR xGreen = AddOffset(xYEven, xYOdd, offsets.xGreen);
    const VECTOR xRed = AddOffset(xYEven, xYOdd, offsets.xRed);
    // Written out, not looped: the 32-bit build would keep a loop, with its pointers on the stack.
    StoreLanes(pbOut, -CB_BITMAP_ROW, Interleave(0, xBlue, xGreen, xRed));
    StoreLanes(pbOut + 16, -CB_BITMAP_ROW, Interleave(1, xBlue, xGreen, xRed));
    StoreLanes(pbOut + 32, -CB_BITMAP_ROW, Interleave(2, xBlue, xGreen, xRed));
}

// Plane rows jFirst to jEnd - 1, their planes' bytes beginning at pbY, pbU and pbV; plane row j
// lands in bitmap row 143 - j.
template <class VECTOR>
inline void DecodeRows(BYTE* pbBitmap, const BYTE* pbY, const BYTE* pbU, const BYTE* pbV, int jFirst, int jEnd)
{
    for (int j = jFirst; j < jEnd; j += VECTOR::C_LANES) {
        BYTE* const pbOut = pbBitmap + (CY_LARGE_IMAGE - 1 - j) * CB_BITMAP_ROW;
        for (int i = 0; i < C_STEPS_PER_ROW; ++i)
            DecodeSteps<VECTOR>(pbOut + CB_BITMAP_STEP * i, pbY + CB_Y_STEP * i, pbU + CB_COLOR_STEP * i,
                                pbV + CB_COLOR_STEP * i);
        pbY += VECTOR::C_LANES * CB_Y_ROW;
        pbU += VECTOR::C_LANES * CB_COLOR_ROW;
        pbV += VECTOR::C_LANES * CB_COLOR_ROW;
    }
}

// The whole decode, straight from the packet to the bitmap.
template <class VECTOR>
inline void DecodeLargeImageVectors(BYTE* pbBitmap, const BYTE* pbFrame)
{
    // Each lane loads 16 bytes where its groups begin. Past a Y or U group that stays inside the
    // packet; the V plane's last two rows, at the packet's end, are read from a copy.
    const int J_FROM_COPY = CY_LARGE_IMAGE - 2;
    static_assert(J_FROM_COPY % VECTOR::C_LANES == 0 && CY_LARGE_IMAGE % VECTOR::C_LANES == 0,
                  "the lanes take whole rows from the packet and from the copy");
    BYTE abLastV[2 * CB_COLOR_ROW + 16] = {};
    memcpy(abLastV, pbFrame + OFFSET_V_PLANE + J_FROM_COPY * CB_COLOR_ROW, 2 * CB_COLOR_ROW);
    const BYTE* const pbY = pbFrame + OFFSET_Y_PLANE;
    const BYTE* const pbU = pbFrame + OFFSET_U_PLANE;
    DecodeRows<VECTOR>(pbBitmap, pbY, pbU, pbFrame + OFFSET_V_PLANE, 0, J_FROM_COPY);
    DecodeRows<VECTOR>(pbBitmap, pbY + J_FROM_COPY * CB_Y_ROW, pbU + J_FROM_COPY * CB_COLOR_ROW, abLastV,
                       J_FROM_COPY, CY_LARGE_IMAGE);
    memset(pbBitmap, 0, CB_BITMAP_BLACK);
}
