#include "tools/picture_files/rgb_picture.h"

#include <algorithm>
#include <cstring>

RGB_PICTURE BlackPicture(int cx, int cy)
{
    RGB_PICTURE picture;
    picture.cx = cx;
    picture.cy = cy;
    picture.vbRgb.resize(3 * static_cast<size_t>(cx) * cy);
    return picture;
}

RGB_PICTURE FilledPicture(int cx, int cy, BYTE bRed, BYTE bGreen, BYTE bBlue)
{
    RGB_PICTURE picture = BlackPicture(cx, cy);
    for (size_t i = 0; i < picture.vbRgb.size(); i += 3) {
        picture.vbRgb[i] = bRed;
        picture.vbRgb[i + 1] = bGreen;
        picture.vbRgb[i + 2] = bBlue;
    }
    return picture;
}

BYTE* PixelAt(RGB_PICTURE* pPicture, int x, int y)
{
    return &pPicture->vbRgb[3 * (static_cast<size_t>(y) * pPicture->cx + x)];
}

const BYTE* PixelAt(const RGB_PICTURE& picture, int x, int y)
{
    return &picture.vbRgb[3 * (static_cast<size_t>(y) * picture.cx + x)];
}

RGB_PICTURE ScaledPicture(const RGB_PICTURE& picture, int nScale)
{
    RGB_PICTURE scaled = BlackPicture(picture.cx * nScale, picture.cy * nScale);
    for (int y = 0; y < scaled.cy; ++y)
        for (int x = 0; x < scaled.cx; ++x)
            std::memcpy(PixelAt(&scaled, x, y), PixelAt(picture, x / nScale, y / nScale), 3);
    return scaled;
}

RGB_PICTURE StackedPictures(const RGB_PICTURE& upper, const RGB_PICTURE& lower)
{
    const BYTE GREY = 0xC0;
    RGB_PICTURE stacked = FilledPicture(std::max(upper.cx, lower.cx), upper.cy + lower.cy, GREY, GREY, GREY);
    for (int y = 0; y < upper.cy; ++y)
        std::memcpy(PixelAt(&stacked, 0, y), PixelAt(upper, 0, y), 3 * static_cast<size_t>(upper.cx));
    for (int y = 0; y < lower.cy; ++y)
        std::memcpy(PixelAt(&stacked, 0, upper.cy + y), PixelAt(lower, 0, y), 3 * static_cast<size_t>(lower.cx));
    return stacked;
}
