// What the colour-detection pictures show, for the drawing tests of both targets: the colour each
// channel paints, the colour a merged picture shows for a cell, and a test map without symmetry
// whose picture gives away any flip, shift or red/blue swap.
#pragma once

#include "kevuh25.h"

#include <gtest/gtest.h>

#include <vector>

struct Rgb {
    BYTE bRed;
    BYTE bGreen;
    BYTE bBlue;
    COLORREF ColorRef() const { return RGB(bRed, bGreen, bBlue); }
};

// The colour that channel i paints.
const Rgb CHANNEL_COLORS[8] = {
    {255, 0, 0}, {255, 81, 146}, {0, 0, 0}, {0, 0, 0}, {135, 114, 255}, {151, 255, 54}, {180, 121, 88}, {0, 0, 0},
};

const Rgb BACKGROUND_GREY = {192, 192, 192};

struct CellColor {
    BYTE bCell;
    Rgb rgb;
};

// A merged picture shows each cell in the colour of its lowest-numbered channel.
const CellColor MERGED_COLORS[] = {
    {0x00, {192, 192, 192}}, // no channel: the background grey
    {0xFF, {255, 0, 0}},     // every channel: channel 0, painted last
    {0x80, {0, 0, 0}},       // channel 7
    {0x84, {0, 0, 0}},       // channels 2 and 7
    {0xC0, {180, 121, 88}},  // channels 6 and 7
    {0x30, {135, 114, 255}}, // channels 4 and 5
    {0x22, {255, 81, 146}},  // channels 1 and 5
    {0x20, {151, 255, 54}},  // channel 5
};
const int C_MERGED_COLORS = sizeof MERGED_COLORS / sizeof MERGED_COLORS[0];

// Cell (r, c) holds case (3r + c + 1) mod 8 of MERGED_COLORS: a mirror image in either direction
// moves every cell to another case. The top-left cell is 0xFF (red), the bottom-right 0x30.
inline int PatternCase(int r, int c) { return (3 * r + c + 1) % C_MERGED_COLORS; }

inline std::vector<BYTE> PatternMap()
{
    std::vector<BYTE> vbMap(CB_COLOR_DATA);
    for (int r = 0; r < CY_COLOR_DATA; ++r)
        for (int c = 0; c < CX_COLOR_DATA; ++c)
            vbMap[static_cast<size_t>(r * CX_COLOR_DATA + c)] = MERGED_COLORS[PatternCase(r, c)].bCell;
    return vbMap;
}

// Every cell of the map as the picture at (x0, y0) of hdc should show it; the map holds only
// cells of MERGED_COLORS.
inline testing::AssertionResult ShowsMergedPicture(HDC hdc, const std::vector<BYTE>& vbMap, int x0 = 0, int y0 = 0)
{
    int cWrong = 0;
    testing::Message first;
    for (int y = 0; y < CY_COLOR_DATA; ++y) {
        for (int x = 0; x < CX_COLOR_DATA; ++x) {
            const BYTE bCell = vbMap[static_cast<size_t>(y * CX_COLOR_DATA + x)];
            COLORREF rgbExpected = CLR_INVALID;
            for (const CellColor& cc : MERGED_COLORS)
                if (cc.bCell == bCell)
                    rgbExpected = cc.rgb.ColorRef();
            const COLORREF rgbGot = GetPixel(hdc, x0 + x, y0 + y);
            if (rgbGot != rgbExpected && cWrong++ == 0)
                first << std::hex << "cell 0x" << int(bCell) << " at (" << std::dec << x << ", " << y
                      << ") shows 0x" << std::hex << rgbGot << ", expected 0x" << rgbExpected;
        }
    }
    if (cWrong == 0)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << cWrong << " pixels wrong; first: " << first;
}
