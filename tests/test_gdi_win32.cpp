// Drawing through Wine's own GDI: the merged picture on surfaces that the stand-in does not have
// (a bitmap compatible with the screen, top-down and 32-bit DIB sections), at a moved origin, and
// on handles of GDI objects that are no device context.
#include "VBKEVU/VBKEVU.h"
#include "VBKEVU/VBKEVU_internal.h"
#include "tests/color_expectations.h"
#include "tests/memory_dc.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Renders a patterned colour map into GDI surfaces with KEVU_RenderMergedColorDetect and reads the
// pixels back to compare them with that same map. Each test builds its own surface or handles,
// calls the export and expects -1. Where there is a picture to read, ShowsMergedPicture then
// judges it. The last test has none, so it can compare return values only. The tests share nothing
// but the constant table of DIB formats, so they can run in any order.
struct DibCase {
    WORD cBitsPerPixel;
    bool bTopDown;
};

const DibCase DIB_CASES[] = {{24, false}, {24, true}, {32, false}, {32, true}};

TEST(RealGdi, TheMergedPictureOnEachKindOfDibSection)
{
    const std::vector<BYTE> vbMap = PatternMap();
    for (const DibCase& c : DIB_CASES) {
        SCOPED_TRACE(testing::Message() << c.cBitsPerPixel << " bits, " << (c.bTopDown ? "top-down" : "bottom-up"));
        CMemoryDc dc(CX_COLOR_DATA, CY_COLOR_DATA, c.cBitsPerPixel, c.bTopDown);
        ASSERT_TRUE(dc.IsReady());
        EXPECT_EQ(-1, KEVU_RenderMergedColorDetect(vbMap.data(), dc.Handle()));
        EXPECT_TRUE(ShowsMergedPicture(dc.Handle(), vbMap));
    }
}

TEST(RealGdi, TheMergedPictureOnABitmapCompatibleWithTheScreen)
{
    const HDC hdcScreen = GetDC(NULL);
    ASSERT_NE(nullptr, hdcScreen);
    // With fewer than 24 bits a pixel the surface would round the colours, and an exact comparison
    // would fail even for a correct drawing.
    if (GetDeviceCaps(hdcScreen, BITSPIXEL) < 24) {
        ReleaseDC(NULL, hdcScreen);
        GTEST_SKIP() << "the screen shows fewer than 24 bits a pixel";
    }
    const HDC hdc = CreateCompatibleDC(hdcScreen);
    // Made from the screen's context, not from hdc: a new memory context holds a 1x1 monochrome
    // bitmap, and a bitmap compatible with that would be monochrome too.
    const HBITMAP hbm = CreateCompatibleBitmap(hdcScreen, CX_COLOR_DATA, CY_COLOR_DATA);
    ASSERT_NE(nullptr, hdc);
    ASSERT_NE(nullptr, hbm);
    const HGDIOBJ hbmPrevious = SelectObject(hdc, hbm);
    const std::vector<BYTE> vbMap = PatternMap();
    EXPECT_EQ(-1, KEVU_RenderMergedColorDetect(vbMap.data(), hdc));
    EXPECT_TRUE(ShowsMergedPicture(hdc, vbMap));
    // GDI does not delete a bitmap while it is selected into a context, so the previous one goes
    // back first.
    SelectObject(hdc, hbmPrevious);
    DeleteObject(hbm);
    DeleteDC(hdc);
    ReleaseDC(NULL, hdcScreen);
}

TEST(RealGdi, ThePictureLandsAtTheLogicalOrigin)
{
    const int CX = 120;
    const int CY = 100;
    const POINT ptOrigin = {10, 7};
    CMemoryDc dc(CX, CY);
    ASSERT_TRUE(dc.IsReady());
    dc.Fill(0x33);
    ASSERT_TRUE(SetViewportOrgEx(dc.Handle(), ptOrigin.x, ptOrigin.y, NULL));
    const std::vector<BYTE> vbMap = PatternMap();
    EXPECT_EQ(-1, KEVU_RenderMergedColorDetect(vbMap.data(), dc.Handle()));
    // Back to device coordinates before reading. With the origin still moved, a check at (10, 7)
    // would look at device pixel (20, 14).
    ASSERT_TRUE(SetViewportOrgEx(dc.Handle(), 0, 0, NULL));
    EXPECT_TRUE(ShowsMergedPicture(dc.Handle(), vbMap, ptOrigin.x, ptOrigin.y));
    int cTouched = 0;
    for (int y = 0; y < CY; ++y)
        for (int x = 0; x < CX; ++x) {
            // The right and bottom edges are exclusive: column 10 belongs to the picture, column
            // 10 + CX_COLOR_DATA must still be 0x33 grey.
            const bool bInside = x >= ptOrigin.x && x < ptOrigin.x + CX_COLOR_DATA && y >= ptOrigin.y &&
                                 y < ptOrigin.y + CY_COLOR_DATA;
            if (!bInside && GetPixel(dc.Handle(), x, y) != RGB(0x33, 0x33, 0x33))
                ++cTouched;
        }
    EXPECT_EQ(0, cTouched) << "pixels outside the picture changed";
}

TEST(RealGdi, AGdiObjectThatIsNoDeviceContextStillGivesTrue)
{
    CMemoryDc dc(CX_COLOR_DATA, CY_COLOR_DATA);
    ASSERT_TRUE(dc.IsReady());
    const HBITMAP hbm = CreateCompatibleBitmap(dc.Handle(), CX_COLOR_DATA, CY_COLOR_DATA);
    ASSERT_NE(nullptr, hbm);
    const HGDIOBJ ahObjects[] = {hbm, GetStockObject(WHITE_BRUSH), GetStockObject(SYSTEM_FONT)};
    const std::vector<BYTE> vbMap = PatternMap();
    const std::vector<BYTE> vbBits(CX_COLOR_DATA * CY_COLOR_DATA * 3, 0x40);
    for (HGDIOBJ h : ahObjects) {
        SCOPED_TRACE(h);
        const HDC hdc = reinterpret_cast<HDC>(h);
        // The same handle makes DrawDib give 0, so the export's -1 does not tell whether anything
        // was drawn.
        EXPECT_EQ(-1, KEVU_RenderMergedColorDetect(vbMap.data(), hdc));
        EXPECT_EQ(0, DrawDib(hdc, CX_COLOR_DATA, CY_COLOR_DATA, vbBits.data()));
    }
    DeleteObject(hbm);
}

} // namespace
