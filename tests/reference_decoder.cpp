#include "tests/reference_decoder.h"

#include <cmath>
#include <cstdint>
#include <cstring>

unsigned ReferenceSample(const unsigned char* pbPlane, size_t iSample)
{
    // Eight samples to a 5-byte group: the group read as a 40-bit little-endian number, sample k
    // is that number shifted right by 5 k, masked to 5 bits.
    const unsigned char* pbGroup = pbPlane + iSample / 8 * 5;
    std::uint64_t qwGroup = 0;
    for (int i = 4; i >= 0; --i)
        qwGroup = (qwGroup << 8) | pbGroup[i];
    return static_cast<unsigned>((qwGroup >> (5 * (iSample % 8))) & 31);
}

// Truncation toward zero, then into 0..255.
static unsigned char ToByte(double dValue)
{
    const double dTruncated = std::trunc(dValue);
    if (dTruncated < 0)
        return 0;
    if (dTruncated > 255)
        return 255;
    return static_cast<unsigned char>(dTruncated);
}

void ReferencePixel(unsigned nY, unsigned nU, unsigned nV, unsigned char* pbBgr)
{
    // Luma scaled to 0..248, both colour differences centred on 128.
    const double y = 8.0 * nY;
    const double u = 8.0 * nU - 128;
    const double v = 8.0 * nV - 128;
    pbBgr[0] = ToByte(y + 1.779 * u);
    pbBgr[1] = ToByte((y - 0.3455 * u) - 0.7169 * v);
    pbBgr[2] = ToByte(y + 1.4075 * v);
}

void ReferenceColours(unsigned char* pbBitmap, const unsigned char* pbFrame)
{
    const size_t cbRow = CX_REFERENCE_PICTURE * 3;
    for (int iRow = 0; iRow < CY_REFERENCE_PICTURE; ++iRow) {
        for (int iColumn = 0; iColumn < CX_REFERENCE_PICTURE; ++iColumn) {
            // Luma at full width; both colour differences at half width.
            const size_t iLuma = static_cast<size_t>(iRow) * CX_REFERENCE_PICTURE + iColumn;
            const size_t iChroma = static_cast<size_t>(iRow) * (CX_REFERENCE_PICTURE / 2) + iColumn / 2;
            // The packet's first row is the picture's top row, stored last in a bottom-up bitmap.
            const size_t iStoredRow = static_cast<size_t>(CY_REFERENCE_PICTURE - 1 - iRow);
            ReferencePixel(ReferenceSample(pbFrame + OFFSET_REFERENCE_Y, iLuma),
                           ReferenceSample(pbFrame + OFFSET_REFERENCE_U, iChroma),
                           ReferenceSample(pbFrame + OFFSET_REFERENCE_V, iChroma),
                           pbBitmap + iStoredRow * cbRow + 3 * static_cast<size_t>(iColumn));
        }
    }
}

void ReferenceDecode(unsigned char* pbBitmap, const unsigned char* pbFrame)
{
    ReferenceColours(pbBitmap, pbFrame);
    std::memset(pbBitmap, 0, 16 * 3);
}
