// The colour-detection map drawn as a picture: each channel's cells in its colour on grey.
#include "drawing/color_map.h"

#include <cstring>

// The interface module's drawing, which the C interface shares: its assertions report as VBKEVU.
static const char theModuleName[] = "VBKEVU";

// Colours of the eight detection channels, as COLORREF (red in the low byte).
static const COLORREF theChannelColors[CCOLOR_CHANNELS] = {
    0x0000FF, 0x9251FF, 0x000000, 0x000000, 0xFF7287, 0x36FF97, 0x5879B4, 0x000000,
};

static const BYTE BACKGROUND_GREY = 0xC0;

void RenderColorChannel(const BYTE* pbMap, int iColor, int x, int y, BYTE* pbBits, int cx, int cy, bool bClear)
{
    KEVU_ASSERT(iColor >= 0 && iColor < 8);
    const BYTE bMask = static_cast<BYTE>(1 << (iColor & 7));
    const COLORREF rgb = theChannelColors[iColor & 7];
    const BYTE abPixel[3] = {GetBValue(rgb), GetGValue(rgb), GetRValue(rgb)};
    const long cbRow = 3L * cx;
    BYTE* pbTopRow = pbBits + 3L * (x + static_cast<long>(cx) * (cy - 1 - y));
    for (int r = 0; r < CY_COLOR_DATA; ++r) {
        // The bitmap is bottom-up: each map row lands one row nearer the start of the buffer.
        BYTE* pbRow = pbTopRow - cbRow * r;
        if (bClear)
            memset(pbRow, BACKGROUND_GREY, 3 * CX_COLOR_DATA);
        for (int c = 0; c < CX_COLOR_DATA; ++c)
            if (*pbMap++ & bMask)
                memcpy(pbRow + 3 * c, abPixel, 3);
    }
}

void RenderMergedColorMap(const BYTE* pbMap, BYTE* pbBits)
{
    // Painted from the last channel down to 0, so each cell shows its lowest-numbered channel; the
    // grey fill of the first pass covers every byte, whatever the buffer held.
    for (int iColor = CCOLOR_CHANNELS - 1; iColor >= 0; --iColor)
        RenderColorChannel(pbMap, iColor, 0, 0, pbBits, CX_COLOR_DATA, CY_COLOR_DATA, iColor == CCOLOR_CHANNELS - 1);
}
