/*
 * Finds the colour of each channel by having kevu_color_picture paint a test map, then draws a row
 * of numbered squares in those colours. Taking the colours from the painter keeps the legend in
 * step with the map. Numbers are drawn through stb_easy_font, whose rectangles are filled straight
 * into the RGB picture.
 */
#include "tools/picture_files/colour_legend.h"

#include "kevu/kevu.h"

#include <algorithm>
#include <string>
#include <vector>

#include <stb_easy_font.h>

namespace {

const int CX_BAND = KEVU_COLOR_MAP_WIDTH / KEVU_COLOR_CHANNELS;

// Matches the 16-byte vertex that stb_easy_font writes, so the fields' order and sizes must stay.
struct FONT_VERTEX {
    float x, y, z;
    unsigned char abColour[4];
};

// Light colours take a black number, dark ones a white.
bool IsLight(COLORREF cr)
{
    // Brightness weighted by how the eye sees each primary, in thousandths. Pure green gives 587 *
    // 255 = 149685, above 128000 and so light; pure red gives 76245 and is dark.
    return 299 * GetRValue(cr) + 587 * GetGValue(cr) + 114 * GetBValue(cr) > 128 * 1000;
}

void FillRect(RGB_PICTURE* pPicture, int x0, int y0, int x1, int y1, COLORREF cr)
{
    // Clipped to the picture, with x1 and y1 themselves left out.
    for (int y = std::max(y0, 0); y < std::min(y1, pPicture->cy); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, pPicture->cx); ++x) {
            BYTE* pb = PixelAt(pPicture, x, y);
            pb[0] = GetRValue(cr);
            pb[1] = GetGValue(cr);
            pb[2] = GetBValue(cr);
        }
}

// The text in the font's own pixels, which come as rectangles, its top left at (x, y).
void WriteText(RGB_PICTURE* pPicture, int x, int y, const std::string& sText, COLORREF cr)
{
    // Room for 16 rectangles of four vertices per character, plus one character's worth so that
    // the buffer is not empty for empty text.
    std::vector<FONT_VERTEX> vVertices(64 * (sText.size() + 1));
    std::vector<char> vchText(sText.begin(), sText.end());
    vchText.push_back('\0');
    const int cQuads = stb_easy_font_print(static_cast<float>(x), static_cast<float>(y), vchText.data(), nullptr,
                                           vVertices.data(), static_cast<int>(vVertices.size() * sizeof(FONT_VERTEX)));
    for (int i = 0; i < cQuads; ++i) {
        const FONT_VERTEX* pQuad = &vVertices[4 * static_cast<size_t>(i)];
        // Corners 0 and 2 of a quad lie opposite each other, top left and bottom right.
        FillRect(pPicture, static_cast<int>(pQuad[0].x), static_cast<int>(pQuad[0].y), static_cast<int>(pQuad[2].x),
                 static_cast<int>(pQuad[2].y), cr);
    }
}

} // namespace

void ChannelColours(COLORREF* acrColours)
{
    unsigned char abMap[KEVU_COLOR_MAP_BYTES];
    // Sets one channel's bit per cell, by column: the first CX_BAND columns hold 1, the next
    // CX_BAND hold 2, then 4, and so on in every row.
    for (int i = 0; i < KEVU_COLOR_MAP_BYTES; ++i)
        abMap[i] = static_cast<unsigned char>(1 << (i % KEVU_COLOR_MAP_WIDTH / CX_BAND));
    RGB_PICTURE drawn = BlackPicture(KEVU_COLOR_MAP_WIDTH, KEVU_COLOR_MAP_HEIGHT);
    kevu_color_picture(abMap, drawn.vbRgb.data(), KEVU_LAYOUT_RGB);
    for (int iChannel = 0; iChannel < KEVU_COLOR_CHANNELS; ++iChannel) {
        // Samples the middle column of the band; row 0 will do, as the rows are alike.
        const BYTE* pb = PixelAt(drawn, iChannel * CX_BAND + CX_BAND / 2, 0);
        acrColours[iChannel] = RGB(pb[0], pb[1], pb[2]);
    }
}

RGB_PICTURE ColourLegend(int cx, const COLORREF* acrColours)
{
    const int cxSquare = cx / KEVU_COLOR_CHANNELS;
    const int MARGIN = 1;
    RGB_PICTURE legend = FilledPicture(cx, cxSquare, 255, 255, 255);
    for (int iChannel = 0; iChannel < KEVU_COLOR_CHANNELS; ++iChannel) {
        const int x = iChannel * cxSquare;
        FillRect(&legend, x + MARGIN, MARGIN, x + cxSquare - MARGIN, cxSquare - MARGIN, acrColours[iChannel]);
        std::string sNumber = std::to_string(iChannel);
        const int cxText = stb_easy_font_width(&sNumber[0]);
        const int cyText = 7;
        // The added 1 rounds the centring up: in a square of 11, a text 5 wide starts (11 - 5 + 1)
        // / 2 = 3 pixels in, and its 7 rows start 2 down.
        WriteText(&legend, x + (cxSquare - cxText + 1) / 2, (cxSquare - cyText + 1) / 2, sNumber,
                  IsLight(acrColours[iChannel]) ? RGB(0, 0, 0) : RGB(255, 255, 255));
    }
    return legend;
}
