// Camera frame decoding: three planes of packed 5-bit samples (Y full width, U and V half width)
// into a 176 x 144 bottom-up 24-bit bitmap.
#include "kevuh25.h"

#include <cstring>

static const char theModuleName[] = "kevuh25";

// The planes follow a 20-byte start without gaps: 20 + 15840 = 15860 for U, and 7920 bytes later
// 23780 for V, so the frame must hold 31700 bytes.
static const int OFFSET_Y_PLANE = 20;
static const int OFFSET_U_PLANE = 15860;
static const int OFFSET_V_PLANE = 23780;
static const int CB_Y_PLANE = 15840;
static const int CB_SAMPLE_PLANE = CX_LARGE_IMAGE * CY_LARGE_IMAGE;
static const int CB_BITMAP_ROW = CX_LARGE_IMAGE * 3;
// The 16 leftmost pixels of the picture's bottom row always come out black.
static const int CB_BITMAP_BLACK = 48;

void DecodeLargeImage(BYTE* pbBitmap, const BYTE* pbFrame)
{
    BYTE abY[CB_SAMPLE_PLANE];
    BYTE abU[CB_SAMPLE_PLANE];
    BYTE abV[CB_SAMPLE_PLANE];
    UnpackPlane(abY, pbFrame + OFFSET_Y_PLANE, false);
    UnpackPlane(abU, pbFrame + OFFSET_U_PLANE, true);
    UnpackPlane(abV, pbFrame + OFFSET_V_PLANE, true);
    // V goes in before U, unlike the packet's order; exchanged pointers would still compile and
    // give wrong colours.
    ConvertYuvToBgr(pbBitmap, abY, abV, abU);
    memset(pbBitmap, 0, CB_BITMAP_BLACK);
}

// Every 5 bytes give 8 samples, lowest bits first. With bDouble half the input fills the same
// output, each sample written twice: 7920 / 5 x 8 x 2 = 25344.
void UnpackPlane(BYTE* pbOut, const BYTE* pbIn, bool bDouble)
{
    const BYTE* const pbOutExpected = pbOut + CB_SAMPLE_PLANE;
    int cbIn = bDouble ? CB_Y_PLANE / 2 : CB_Y_PLANE;
    KEVU_ASSERT(cbIn % 5 == 0);
    for (; cbIn > 0; cbIn -= 5, pbIn += 5) {
        const BYTE b0 = pbIn[0], b1 = pbIn[1], b2 = pbIn[2], b3 = pbIn[3], b4 = pbIn[4];
        // A sample across two bytes has its low bits in the earlier one: b0 = 0xE1 and b1 = 0x02
        // give 1, then 7 + 8 x 2 = 23.
        const BYTE abSamples[8] = {
            static_cast<BYTE>(b0 & 31),
            static_cast<BYTE>((b0 >> 5) + 8 * (b1 & 3)),
            static_cast<BYTE>((b1 >> 2) & 31),
            static_cast<BYTE>((b1 >> 7) + 2 * (b2 & 15)),
            static_cast<BYTE>((b2 >> 4) + 16 * (b3 & 1)),
            static_cast<BYTE>((b3 >> 1) & 31),
            static_cast<BYTE>((b3 >> 6) + 4 * (b4 & 7)),
            static_cast<BYTE>(b4 >> 3),
        };
        for (int k = 0; k < 8; ++k) {
            const BYTE bSample = static_cast<BYTE>(abSamples[k] << 3);
            *pbOut++ = bSample;
            if (bDouble)
                *pbOut++ = bSample;
        }
    }
    KEVU_ASSERT(pbOut == pbOutExpected);
}

void ConvertYuvToBgr(BYTE* pbBitmap, const BYTE* pbY, const BYTE* pbV, const BYTE* pbU)
{
    for (int j = 0; j < CY_LARGE_IMAGE; ++j) {
        // The planes run from the top row down, so row 0 lands in the bitmap's last row, 143.
        BYTE* pbOut = pbBitmap + (CY_LARGE_IMAGE - 1 - j) * CB_BITMAP_ROW;
        for (int i = 0; i < CX_LARGE_IMAGE; ++i) {
            const int y = *pbY++;
            const int u = *pbU++ - 128;
            const int v = *pbV++ - 128;
            // Results can leave the byte range, y = 248 with v = 120 giving 416, hence the
            // clamping below.
            const int nRed = static_cast<int>(y + 1.4075 * v);
            const int nGreen = static_cast<int>((y - 0.3455 * u) - 0.7169 * v);
            const int nBlue = static_cast<int>(y + 1.779 * u);
            *pbOut++ = ClampToByte(nBlue);
            *pbOut++ = ClampToByte(nGreen);
            *pbOut++ = ClampToByte(nRed);
        }
    }
}

BYTE ClampToByte(int n)
{
    return n < 0 ? 0 : n > 255 ? 255 : static_cast<BYTE>(n);
}
