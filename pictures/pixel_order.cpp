#include "pictures/pixel_order.h"

void SwapRedAndBlue(const unsigned char* pbSource, long cbSourceRow, unsigned char* pbTarget, long cbTargetRow, int cx,
                    int cy, bool bUpsideDown)
{
    // Rows go in pairs, each row and its mirror row: both are read before either is written, so
    // that a picture turned upside down in its own bytes loses nothing.
    const long cbPixels = 3L * cx;
    for (int y = 0; y < (cy + 1) / 2; ++y) {
        const int yMirror = cy - 1 - y;
        const unsigned char* pbFirst = pbSource + cbSourceRow * y;
        const unsigned char* pbLast = pbSource + cbSourceRow * yMirror;
        unsigned char* pbToFirst = pbTarget + cbTargetRow * (bUpsideDown ? yMirror : y);
        unsigned char* pbToLast = pbTarget + cbTargetRow * (bUpsideDown ? y : yMirror);
        for (long i = 0; i < cbPixels; i += 3) {
            const unsigned char abFirst[3] = {pbFirst[i], pbFirst[i + 1], pbFirst[i + 2]};
            const unsigned char abLast[3] = {pbLast[i], pbLast[i + 1], pbLast[i + 2]};
            pbToFirst[i] = abFirst[2];
            pbToFirst[i + 1] = abFirst[1];
            pbToFirst[i + 2] = abFirst[0];
            pbToLast[i] = abLast[2];
            pbToLast[i + 1] = abLast[1];
            pbToLast[i + 2] = abLast[0];
        }
    }
}
