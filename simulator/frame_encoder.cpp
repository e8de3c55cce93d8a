// The device's camera frame packet: the picture as Y, U and V planes of 5-bit samples, packed the
// way the library unpacks them, with the colour found by inverting the library's conversion.
#include "simulator/picture.h"

#include "protocol/protocol.h"

#include <cmath>
#include <cstring>

namespace {

const int CB_MAGIC = 4;
const int CX_CHROMA = CX_PICTURE / 2;
// Eight 5-bit samples to a 5-byte group, and every row begins on a group boundary.
static_assert(CB_Y_ROW == CX_PICTURE * 5 / 8 && CB_COLOR_ROW == CX_CHROMA * 5 / 8, "rows of whole groups");
static_assert(CX_CHROMA % 8 == 0, "every row begins on a group boundary");

// The library turns samples into colour as red = y + KV_RED v, green = y - KU_GREEN u - KV_GREEN v,
// blue = y + KU_BLUE u. Solving for y: green = y (1 + a + b) - a blue - b red, with
// a = KU_GREEN / KU_BLUE and b = KV_GREEN / KV_RED.
const double KV_RED = 1.4075;
const double KU_GREEN = 0.3455;
const double KV_GREEN = 0.7169;
const double KU_BLUE = 1.779;
const double A_BLUE = KU_GREEN / KU_BLUE;
const double B_RED = KV_GREEN / KV_RED;
const double LUMA_SCALE = 1 + A_BLUE + B_RED;

// The library reads a sample s as the level 8 s, less 128 for the colour differences.
const int SAMPLE_STEP = 8;
const int SAMPLE_MAX = 31;
const double CHROMA_OFFSET = 128;

double Luma(const BYTE* pbPixel)
{
    return (pbPixel[1] + A_BLUE * pbPixel[2] + B_RED * pbPixel[0]) / LUMA_SCALE;
}

// The nearest sample to a level, within the 5 bits.
BYTE ToSample(double dLevel)
{
    const long nSample = std::lround(dLevel / SAMPLE_STEP);
    return static_cast<BYTE>(nSample < 0 ? 0 : nSample > SAMPLE_MAX ? SAMPLE_MAX : nSample);
}

// Groups of eight samples into 5 bytes each: the 40-bit little-endian number whose bits 5k to
// 5k + 4 hold sample k.
void PackSamples(BYTE* pbOut, const BYTE* pbSamples, int cSamples)
{
    for (int i = 0; i < cSamples; i += 8) {
        unsigned long long nGroup = 0;
        for (int k = 0; k < 8; ++k)
            nGroup |= static_cast<unsigned long long>(pbSamples[i + k]) << (5 * k);
        for (int b = 0; b < 5; ++b)
            *pbOut++ = static_cast<BYTE>(nGroup >> (8 * b));
    }
}

} // namespace

void EncodeCameraFrame(BYTE* pbFrame, const BYTE* pbRgb)
{
    for (int b = 0; b < CB_MAGIC; ++b)
        pbFrame[b] = static_cast<BYTE>(LARGE_IMAGE_MAGIC >> (8 * b));
    memset(pbFrame + CB_MAGIC, 0, OFFSET_Y_PLANE - CB_MAGIC);
    for (int j = 0; j < CY_PICTURE; ++j) {
        BYTE abY[CX_PICTURE];
        BYTE abU[CX_CHROMA];
        BYTE abV[CX_CHROMA];
        for (int m = 0; m < CX_CHROMA; ++m) {
            const BYTE* pbLeft = pbRgb + 3 * (j * CX_PICTURE + 2 * m);
            const BYTE* pbRight = pbLeft + 3;
            const double dLumaLeft = Luma(pbLeft), dLumaRight = Luma(pbRight);
            abY[2 * m] = ToSample(dLumaLeft);
            abY[2 * m + 1] = ToSample(dLumaRight);
            // One pair of pixels shares its colour differences: those of its average colour,
            // which, the conversion being linear, are the averages of the two.
            const double dLuma = (dLumaLeft + dLumaRight) / 2;
            const double dRed = (pbLeft[0] + pbRight[0]) / 2.0;
            const double dBlue = (pbLeft[2] + pbRight[2]) / 2.0;
            abU[m] = ToSample((dBlue - dLuma) / KU_BLUE + CHROMA_OFFSET);
            abV[m] = ToSample((dRed - dLuma) / KV_RED + CHROMA_OFFSET);
        }
        PackSamples(pbFrame + OFFSET_Y_PLANE + j * CB_Y_ROW, abY, CX_PICTURE);
        PackSamples(pbFrame + OFFSET_U_PLANE + j * CB_COLOR_ROW, abU, CX_CHROMA);
        PackSamples(pbFrame + OFFSET_V_PLANE + j * CB_COLOR_ROW, abV, CX_CHROMA);
    }
}
