#include "pictures/pixel_order.h"

namespace {

// A row's pixels in place, or into another row; each pixel's bytes are read before it is written.
void SwapRow(const unsigned char* pbIn, unsigned char* pbOut, long cbPixels)
{
    for (long i = 0; i < cbPixels; i += 3) {
        const unsigned char bFirst = pbIn[i];
        const unsigned char bThird = pbIn[i + 2];
        pbOut[i] = bThird;
        pbOut[i + 1] = pbIn[i + 1];
        pbOut[i + 2] = bFirst;
    }
}

// A picture turned over in its own bytes: each row and its mirror row trade places, both read
// before either is written; the middle row of an odd count stays where it is.
void SwapTurningOverInPlace(unsigned char* pbPixels, long cbRow, int cx, int cy)
{
    const long cbPixels = 3L * cx;
    for (int y = 0; y < cy / 2; ++y) {
        unsigned char* pbTop = pbPixels + cbRow * y;
        unsigned char* pbBottom = pbPixels + cbRow * (cy - 1 - y);
        for (long i = 0; i < cbPixels; i += 3) {
            const unsigned char abTop[3] = {pbTop[i], pbTop[i + 1], pbTop[i + 2]};
            pbTop[i] = pbBottom[i + 2];
            pbTop[i + 1] = pbBottom[i + 1];
            pbTop[i + 2] = pbBottom[i];
            pbBottom[i] = abTop[2];
            pbBottom[i + 1] = abTop[1];
            pbBottom[i + 2] = abTop[0];
        }
    }
    if (cy % 2 != 0) {
        unsigned char* pbMiddle = pbPixels + cbRow * (cy / 2);
        SwapRow(pbMiddle, pbMiddle, cbPixels);
    }
}

} // namespace

void SwapRedAndBlue(const unsigned char* pbSource, long cbSourceRow, unsigned char* pbTarget, long cbTargetRow, int cx,
                    int cy, bool bUpsideDown)
{
    if (bUpsideDown && pbSource == pbTarget) {
        SwapTurningOverInPlace(pbTarget, cbTargetRow, cx, cy);
        return;
    }
    for (int y = 0; y < cy; ++y)
        SwapRow(pbSource + cbSourceRow * (bUpsideDown ? cy - 1 - y : y), pbTarget + cbTargetRow * y, 3L * cx);
}
