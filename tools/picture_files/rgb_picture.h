// A picture as the tools save it: 3 bytes a pixel (red, green, blue), top row first, rows of
// 3 * cx bytes with nothing between them.
#pragma once

#include "platform/platform.h"

#include <vector>

struct RGB_PICTURE {
    int cx = 0;
    int cy = 0;
    std::vector<BYTE> vbRgb;
};

// A cx by cy picture, all black: room for pixels written into it.
RGB_PICTURE BlackPicture(int cx, int cy);
// A cx by cy picture, every pixel of the colour.
RGB_PICTURE FilledPicture(int cx, int cy, BYTE bRed, BYTE bGreen, BYTE bBlue);
BYTE* PixelAt(RGB_PICTURE* pPicture, int x, int y);
const BYTE* PixelAt(const RGB_PICTURE& picture, int x, int y);
// Each pixel as an nScale by nScale square (nearest neighbour), so that the cells stay sharp.
RGB_PICTURE ScaledPicture(const RGB_PICTURE& picture, int nScale);
// The two one above the other, the lower at the left; the wider sets the width, grey fills the rest.
RGB_PICTURE StackedPictures(const RGB_PICTURE& upper, const RGB_PICTURE& lower);
