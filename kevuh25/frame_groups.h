// Unpacking the camera frame's planes: the step the scalar path and the plain decode share.
#pragma once

#include "kevuh25.h"

// Groups of five packed bytes into their eight samples, each times 8, each written twice for the
// half-width colour planes; the end of what was written.
inline BYTE* UnpackGroups(BYTE* pbOut, const BYTE* pbIn, int cbIn, bool bDouble)
{
    for (; cbIn > 0; cbIn -= 5, pbIn += 5) {
        const BYTE b0 = pbIn[0], b1 = pbIn[1], b2 = pbIn[2], b3 = pbIn[3], b4 = pbIn[4];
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
    return pbOut;
}
