// Drawing: the merged colour-detection picture read back from a memory device context, painting
// one channel into a bitmap, and drawing a bitmap at a device context's origin.
#include "VBKEVU/VBKEVU.h"
#include "VBKEVU/VBKEVU_internal.h"
#include "kevuh25.h"
#include "tests/assertion_recorder.h"
#include "tests/color_expectations.h"
#include "tests/guarded_buffer.h"
#include "tests/memory_dc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Checks the drawing functions pixel by pixel against colours computed from the same input. The
// tests that draw on a device context make a CMemoryDc, let the library draw on it and read it
// back with GetPixel. The tests of RenderColorChannel need no device context: they paint into a
// CGuardedBuffer and compare its bytes with what Before says they held earlier. Maps run from the
// top row down and bitmaps from the bottom row up, so the expected values turn the row number
// round. A map is 88 cells wide and 72 high, which makes a bitmap row of 264 bytes, a multiple of
// four that needs no padding.
const int CB_MAP_ROW = 3 * CX_COLOR_DATA;

// Every combination of channel bits, spread so that neighbouring cells differ.
std::vector<BYTE> MixedMap()
{
    std::vector<BYTE> vbMap(CB_COLOR_DATA);
    // The second term shifts the pattern by one from row to row. Cell 88, the first of row 1, gets
    // 616 + 1 = 617, which the cast cuts to 105 (0x69), so channels 0, 3, 5 and 6 are set there.
    for (size_t i = 0; i < vbMap.size(); ++i)
        vbMap[i] = static_cast<BYTE>(i * 7 + i / CX_COLOR_DATA);
    return vbMap;
}

// ---- The merged picture ----

TEST(Drawing, EachCellShowsTheColourOfItsLowestChannel)
{
    for (const CellColor& cc : MERGED_COLORS) {
        SCOPED_TRACE(testing::Message() << "cell 0x" << std::hex << int(cc.bCell));
        const std::vector<BYTE> vbMap(CB_COLOR_DATA, cc.bCell);
        CMemoryDc dc(CX_COLOR_DATA, CY_COLOR_DATA);
        ASSERT_TRUE(dc.IsReady());
        EXPECT_EQ(-1, KEVU_RenderMergedColorDetect(vbMap.data(), dc.Handle()));
        EXPECT_TRUE(ShowsMergedPicture(dc.Handle(), vbMap));
    }
}

// The two opposite corners have different colours, so a picture drawn upside down or mirrored
// cannot pass.
TEST(Drawing, TheMapsTopLeftCellIsThePicturesTopLeftPixel)
{
    const std::vector<BYTE> vbMap = PatternMap();
    CMemoryDc dc(CX_COLOR_DATA, CY_COLOR_DATA);
    ASSERT_TRUE(dc.IsReady());
    EXPECT_EQ(-1, KEVU_RenderMergedColorDetect(vbMap.data(), dc.Handle()));
    EXPECT_EQ(RGB(255, 0, 0), GetPixel(dc.Handle(), 0, 0)) << "row 0, column 0";
    EXPECT_EQ(RGB(135, 114, 255), GetPixel(dc.Handle(), CX_COLOR_DATA - 1, CY_COLOR_DATA - 1)) << "row 71, column 87";
    EXPECT_TRUE(ShowsMergedPicture(dc.Handle(), vbMap));
}

// Leaves the byte b in the stack below the caller's frame, where the next call's locals will be.
[[gnu::noinline]] void ScribbleStack(BYTE b)
{
    // The array is volatile so that the writes are kept although nothing reads them, and the
    // function is not inlined so that its frame is gone again when the library is called.
    volatile BYTE ab[64 * 1024];
    for (size_t i = 0; i < sizeof ab; ++i)
        ab[i] = static_cast<BYTE>(b + i % 3);
}

TEST(Drawing, TheSamePictureWhateverTheScratchMemoryHeld)
{
    const std::vector<BYTE> vbMap = PatternMap();
    CMemoryDc dc(CX_COLOR_DATA, CY_COLOR_DATA);
    ASSERT_TRUE(dc.IsReady());
    for (BYTE bGarbage : {BYTE(0x00), BYTE(0xC0), BYTE(0xFD), BYTE(0x5A)}) {
        SCOPED_TRACE(int(bGarbage));
        // Wipes the picture of the previous round. Without this, a call that drew nothing would
        // pass on the old pixels.
        dc.Fill(0x11);
        ScribbleStack(bGarbage);
        EXPECT_EQ(-1, KEVU_RenderMergedColorDetect(vbMap.data(), dc.Handle()));
        EXPECT_TRUE(ShowsMergedPicture(dc.Handle(), vbMap));
    }
}

// ---- Handles that are no device context ----

HDC DeletedDc()
{
    const HDC hdc = CreateCompatibleDC(NULL);
    DeleteDC(hdc);
    return hdc;
}

TEST(Drawing, AHandleThatIsNoDeviceContextDrawsNothingAndStillGivesTrue)
{
    // Covers a null handle, a made-up value and a handle that was real until DeleteDC. The map and
    // the bits passed along are valid, so the handle alone decides the outcome.
    const HDC ahdc[] = {NULL, reinterpret_cast<HDC>(static_cast<uintptr_t>(0x5A5A5A50)), DeletedDc()};
    const std::vector<BYTE> vbMap = PatternMap();
    std::vector<BYTE> vbBits(CX_COLOR_DATA * CY_COLOR_DATA * 3, 0x40);
    for (HDC hdc : ahdc) {
        SCOPED_TRACE(reinterpret_cast<uintptr_t>(hdc));
        EXPECT_EQ(-1, KEVU_RenderMergedColorDetect(vbMap.data(), hdc));
        EXPECT_EQ(0, DrawDib(hdc, CX_COLOR_DATA, CY_COLOR_DATA, vbBits.data()));
    }
}

// ---- DrawDib ----

struct SizeCase {
    int cx;
    int cy;
};

const SizeCase DRAW_SIZES[] = {{CX_COLOR_DATA, CY_COLOR_DATA}, {CX_LARGE_IMAGE, CY_LARGE_IMAGE}};

TEST(Drawing, DrawDibDrawsTheWholeBitmapUnscaledAtTheOrigin)
{
    // The margins to the right and below must keep the 0x33 fill, which shows a bitmap that was
    // stretched or drawn away from the origin.
    const int CX_MARGIN = 8;
    const int CY_MARGIN = 6;
    for (const SizeCase& c : DRAW_SIZES) {
        SCOPED_TRACE(c.cx);
        std::vector<BYTE> vbBits(static_cast<size_t>(3 * c.cx * c.cy));
        for (size_t i = 0; i < vbBits.size(); ++i)
            vbBits[i] = static_cast<BYTE>(i * 5 + i / 7);
        CMemoryDc dc(c.cx + CX_MARGIN, c.cy + CY_MARGIN);
        ASSERT_TRUE(dc.IsReady());
        dc.Fill(0x33);
        EXPECT_EQ(c.cy, DrawDib(dc.Handle(), c.cx, c.cy, vbBits.data())) << "the scan lines drawn";
        int cWrong = 0;
        for (int y = 0; y < c.cy + CY_MARGIN; ++y) {
            for (int x = 0; x < c.cx + CX_MARGIN; ++x) {
                COLORREF rgbExpected = RGB(0x33, 0x33, 0x33);
                if (x < c.cx && y < c.cy) {
                    // Bottom-up: the picture's top row is the last row of the bits.
                    const BYTE* pb = &vbBits[static_cast<size_t>(3 * (c.cx * (c.cy - 1 - y) + x))];
                    // The bits hold blue, green, red, while RGB takes red first.
                    rgbExpected = RGB(pb[2], pb[1], pb[0]);
                }
                if (GetPixel(dc.Handle(), x, y) != rgbExpected)
                    ++cWrong;
            }
        }
        EXPECT_EQ(0, cWrong) << "pixels wrong";
    }
}

// ---- Painting one channel ----

TEST(Drawing, AChannelPaintsOnlyItsOwnCellsWhenNotClearing)
{
    const std::vector<BYTE> vbMap = MixedMap();
    for (int iColor = 0; iColor < 8; ++iColor) {
        SCOPED_TRACE(iColor);
        CGuardedBuffer bits(CB_MAP_ROW * CY_COLOR_DATA);
        RenderColorChannel(vbMap.data(), iColor, 0, 0, bits.Data(), CX_COLOR_DATA, CY_COLOR_DATA, false);
        const Rgb& rgb = CHANNEL_COLORS[iColor];
        int cWrong = 0;
        for (int r = 0; r < CY_COLOR_DATA; ++r) {
            // Map row 0 starts at byte 264 * 71 = 18744, and map row 71 at byte 0.
            for (int c = 0; c < CX_COLOR_DATA; ++c) {
                // Map row 0 is the bitmap's last row.
                const size_t ib = static_cast<size_t>(CB_MAP_ROW * (CY_COLOR_DATA - 1 - r) + 3 * c);
                const bool bPainted = (vbMap[static_cast<size_t>(r * CX_COLOR_DATA + c)] >> iColor & 1) != 0;
                // A cell whose bit is clear must keep the bytes it had before the call, since the
                // last argument turned clearing off.
                const BYTE abExpected[3] = {bPainted ? rgb.bBlue : bits.Before(ib),
                                            bPainted ? rgb.bGreen : bits.Before(ib + 1),
                                            bPainted ? rgb.bRed : bits.Before(ib + 2)};
                for (size_t i = 0; i < 3; ++i)
                    if (bits[ib + i] != abExpected[i])
                        ++cWrong;
            }
        }
        EXPECT_EQ(0, cWrong) << "bytes wrong";
        EXPECT_TRUE(bits.GuardsIntact());
    }
}

struct PlaceCase {
    int x;
    int y;
};

// In a bitmap of 100 x 80: inside, at the top-left corner, and at the bottom-right corner.
const int CX_WIDE = 100;
const int CY_WIDE = 80;
// The last place works out as (12, 8), where the 88 x 72 area ends exactly at the right and bottom
// edges.
const PlaceCase WIDE_PLACES[] = {{5, 3}, {0, 0}, {CX_WIDE - CX_COLOR_DATA, CY_WIDE - CY_COLOR_DATA}};

TEST(Drawing, ClearingFillsOnlyThePaintedAreaOfAWiderBitmap)
{
    const std::vector<BYTE> vbMap = MixedMap();
    const int iColor = 5;
    const Rgb& rgb = CHANNEL_COLORS[iColor];
    for (const PlaceCase& p : WIDE_PLACES) {
        SCOPED_TRACE(testing::Message() << "at (" << p.x << ", " << p.y << ")");
        CGuardedBuffer bits(3 * CX_WIDE * CY_WIDE);
        RenderColorChannel(vbMap.data(), iColor, p.x, p.y, bits.Data(), CX_WIDE, CY_WIDE, true);
        int cWrong = 0;
        for (int iRow = 0; iRow < CY_WIDE; ++iRow) {
            // Goes from the row in memory to the row counted from the top, which is how p.y
            // counts. With the place (5, 3), memory row 76 is picture row 3 and so map row 0.
            const int yPicture = CY_WIDE - 1 - iRow;
            for (int x = 0; x < CX_WIDE; ++x) {
                const size_t ib = static_cast<size_t>(3 * (CX_WIDE * iRow + x));
                BYTE abExpected[3] = {bits.Before(ib), bits.Before(ib + 1), bits.Before(ib + 2)};
                const int r = yPicture - p.y;
                const int c = x - p.x;
                if (r >= 0 && r < CY_COLOR_DATA && c >= 0 && c < CX_COLOR_DATA) {
                    const bool bPainted = (vbMap[static_cast<size_t>(r * CX_COLOR_DATA + c)] >> iColor & 1) != 0;
                    // Inside the painted area a clear bit now means grey rather than untouched;
                    // outside it the expected bytes stay those from before the call.
                    const Rgb& rgbCell = bPainted ? rgb : BACKGROUND_GREY;
                    abExpected[0] = rgbCell.bBlue;
                    abExpected[1] = rgbCell.bGreen;
                    abExpected[2] = rgbCell.bRed;
                }
                for (size_t i = 0; i < 3; ++i)
                    if (bits[ib + i] != abExpected[i])
                        ++cWrong;
            }
        }
        EXPECT_EQ(0, cWrong) << "bytes wrong";
        EXPECT_TRUE(bits.GuardsIntact());
    }
}

TEST(Drawing, AChannelNumberOutOfRangeIsAsserted)
{
    const std::vector<BYTE> vbMap = MixedMap();
    // These are the nearest numbers on either side of the valid range 0 to 7.
    for (int iColor : {-1, 8}) {
        SCOPED_TRACE(iColor);
        CAssertionRecorder recorder;
        CGuardedBuffer bits(CB_MAP_ROW * CY_COLOR_DATA);
        RenderColorChannel(vbMap.data(), iColor, 0, 0, bits.Data(), CX_COLOR_DATA, CY_COLOR_DATA, true);
        EXPECT_TRUE(bits.GuardsIntact());
        // The guard check holds in every build, the report only where assertions are compiled in.
        // The list must hold exactly one entry in both rounds, so reports may not carry over from
        // one recorder to the next.
        if (ASSERTIONS_ENABLED) {
            EXPECT_EQ(std::vector<std::string>{"VBKEVU: iColor >= 0 && iColor < 8"}, CAssertionRecorder::Reports());
        }
    }
}

} // namespace
