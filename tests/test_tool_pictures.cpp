// The pictures the tools save: the format by the name, numbered names of a series, scaling that
// keeps pixels sharp, every format read back as written, a write that fails saying why, and the
// colour legend in the colours the library paints.
#include "pictures/picture_reading.h"
#include "pictures/pixel_order.h"
#include "tests/color_expectations.h"
#include "tools/picture_files/colour_legend.h"
#include "tools/picture_files/picture_writer.h"
#include "tools/picture_files/rgb_picture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <set>
#include <vector>
#include <string>

namespace {

// A picture without symmetry, so that a flip, a shift or a red/blue swap shows: every pixel of its
// own colour.
RGB_PICTURE Asymmetric(int cx, int cy)
{
    RGB_PICTURE picture = FilledPicture(cx, cy, 0, 0, 0);
    for (int y = 0; y < cy; ++y)
        for (int x = 0; x < cx; ++x) {
            BYTE* pb = PixelAt(&picture, x, y);
            // The first byte tells the column and the second the row, so no two pixels match. The
            // sums must stay within 0 to 255: the first lasts to x = 28, the second to y = 16. In
            // the largest picture made here, 11 by 7, the last pixel is 165, 118, 100.
            pb[0] = static_cast<BYTE>(255 - 9 * x);
            pb[1] = static_cast<BYTE>(40 + 13 * y);
            pb[2] = static_cast<BYTE>(7 * x + 5 * y);
        }
    return picture;
}

std::string TempName(const char* szName)
{
    // The process id keeps test runs going on at the same time from sharing a file; szName comes
    // last so that its extension still decides the format.
    return testing::TempDir() + "kevu_tool_" + std::to_string(GetCurrentProcessId()) + "_" + szName;
}

TEST(ToolPictures, TheFormatComesFromTheNameAndOtherNamesAreRefused)
{
    struct {
        const char* szPath;
        bool bTaken;
        // Compared only where bTaken is true; in the refused rows it is a filler.
        PICTURE_FORMAT format;
    } const aCases[] = {
        {"camera.png", true, FORMAT_PNG},   {"CAMERA.PNG", true, FORMAT_PNG},    {"a/b.c/map.bmp", true, FORMAT_BMP},
        {"shot.jpg", true, FORMAT_JPEG},    {"shot.JPEG", true, FORMAT_JPEG},    {"-", true, FORMAT_PNG},
        {"camera.gif", false, FORMAT_PNG},  {"camera", false, FORMAT_PNG},       {"png", false, FORMAT_PNG},
        {"camera.png.txt", false, FORMAT_PNG}, {"/dev/full", false, FORMAT_PNG}, {"--", false, FORMAT_PNG},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.szPath);
        // Starts as a format other than the expected one, so a call that returns true without
        // storing its answer fails: "map.bmp" starts from PNG, every other name from BMP.
        PICTURE_FORMAT format = FORMAT_BMP == c.format ? FORMAT_PNG : FORMAT_BMP;
        EXPECT_EQ(c.bTaken, PictureFormatOf(c.szPath, &format));
        if (c.bTaken) {
            EXPECT_EQ(c.format, format);
        }
    }
}

TEST(ToolPictures, ASeriesIsNumberedAsWideAsItsLargestNumber)
{
    struct {
        const char* szFile;
        // Counts from 0 while the name counts from 1: picture 6 of 10 is "-07", and 41 of 1000 is
        // "-0042". A single picture gets no number, and the dot in "run.2" must not pass for the
        // start of the extension.
        long iPicture;
        long cPictures;
        const char* szName;
    } const aCases[] = {
        {"camera.png", 0, 1, "camera.png"},        {"camera.png", 0, 3, "camera-1.png"},
        {"camera.png", 2, 3, "camera-3.png"},      {"camera.png", 6, 10, "camera-07.png"},
        {"camera.png", 9, 10, "camera-10.png"},    {"run.2/map.bmp", 41, 1000, "run.2/map-0042.bmp"},
    };
    for (const auto& c : aCases)
        EXPECT_EQ(c.szName, NumberedName(c.szFile, c.iPicture, c.cPictures));
}

TEST(ToolPictures, ScalingMakesEachPixelASquareOfItsOwnColour)
{
    const RGB_PICTURE picture = Asymmetric(5, 3);
    for (const int nScale : {1, 2, 3, 16}) {
        SCOPED_TRACE(nScale);
        const RGB_PICTURE scaled = ScaledPicture(picture, nScale);
        ASSERT_EQ(5 * nScale, scaled.cx);
        ASSERT_EQ(3 * nScale, scaled.cy);
        // Wrong pixels are counted and reported once; at scale 16 the picture has 80 by 48 pixels,
        // and a check for each would flood the log.
        int cWrong = 0;
        for (int y = 0; y < scaled.cy; ++y)
            for (int x = 0; x < scaled.cx; ++x)
                cWrong += std::memcmp(PixelAt(scaled, x, y), PixelAt(picture, x / nScale, y / nScale), 3) != 0;
        EXPECT_EQ(0, cWrong);
    }
}

TEST(ToolPictures, EachFormatReadsBackAsWritten)
{
    // JPEG codes blocks of 8 by 8 pixels, so enlarging by 8 to 88 by 56 keeps edges of brightness
    // out of the blocks and the loss small.
    const RGB_PICTURE picture = ScaledPicture(Asymmetric(11, 7), 8);
    struct {
        const char* szName;
        int nTolerance; // JPEG is lossy
    } const aCases[] = {{"p.png", 0}, {"p.bmp", 0}, {"p.jpg", 40}, {"p.jpeg", 40}};
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.szName);
        const std::string strPath = TempName(c.szName);
        std::string strWhy;
        ASSERT_TRUE(WritePicture(strPath.c_str(), picture, &strWhy)) << strWhy;
        int cx = 0, cy = 0, cChannels = 0;
        // The final 3 asks for three bytes a pixel whatever the file holds, so the bytes line up
        // with vbRgb index by index; cChannels gets the file's own count and is not checked.
        stbi_uc* pbRead = stbi_load(strPath.c_str(), &cx, &cy, &cChannels, 3);
        // Removed before the assertion below, which leaves the test on failure and would leave the
        // file behind.
        std::remove(strPath.c_str());
        ASSERT_NE(nullptr, pbRead) << stbi_failure_reason();
        EXPECT_EQ(picture.cx, cx);
        EXPECT_EQ(picture.cy, cy);
        int nWorst = 0;
        // The sizes are tested again in the loop condition because the expectations above do not
        // stop the test, and a smaller picture would be read past its end.
        for (size_t i = 0; cx == picture.cx && cy == picture.cy && i < picture.vbRgb.size(); ++i)
            nWorst = std::max(nWorst, std::abs(int(pbRead[i]) - int(picture.vbRgb[i])));
        EXPECT_LE(nWorst, c.nTolerance);
        stbi_image_free(pbRead);
    }
}

TEST(ToolPictures, AWriteThatFailsSaysWhy)
{
    const RGB_PICTURE picture = Asymmetric(4, 4);
    std::string strWhy;
    // The name ends in .png, so the format is accepted and the failure comes from the folder that
    // does not exist.
    EXPECT_FALSE(WritePicture(TempName("no such folder/p.png").c_str(), picture, &strWhy));
    EXPECT_EQ(std::strerror(ENOENT), strWhy);
    // strWhy still holds the reason of the first failure, so this also shows that a new reason
    // replaces the old one.
    EXPECT_FALSE(WritePicture("p.gif", picture, &strWhy));
    EXPECT_EQ("not a name of a PNG, BMP or JPEG file", strWhy);
}

TEST(ToolPictures, TheLegendShowsEachChannelInTheColourTheLibraryPaints)
{
    COLORREF acrColours[KEVU_COLOR_CHANNELS];
    ChannelColours(acrColours);
    for (int i = 0; i < KEVU_COLOR_CHANNELS; ++i)
        EXPECT_EQ(CHANNEL_COLORS[i].ColorRef(), acrColours[i]) << "channel " << i;

    const int CX_MAP = 88;
    const RGB_PICTURE legend = ColourLegend(CX_MAP, acrColours);
    const int cxSquare = CX_MAP / KEVU_COLOR_CHANNELS;
    ASSERT_EQ(CX_MAP, legend.cx);
    ASSERT_EQ(cxSquare, legend.cy);
    // Equal shapes collapse into one entry, so the set reaches the channel count only if all the
    // numbers differ.
    std::set<std::vector<BYTE>> numbers;
    for (int i = 0; i < KEVU_COLOR_CHANNELS; ++i) {
        SCOPED_TRACE(i);
        // The square's corner is its colour; the number is written in another, and each number
        // differs from the others.
        const BYTE* pbCorner = PixelAt(legend, i * cxSquare + 1, 1);
        EXPECT_EQ(acrColours[i], RGB(pbCorner[0], pbCorner[1], pbCorner[2]));
        std::vector<BYTE> vbNumber;
        for (int y = 1; y < cxSquare - 1; ++y)
            for (int x = 1; x < cxSquare - 1; ++x) {
                const BYTE* pb = PixelAt(legend, i * cxSquare + x, y);
                // Stores 1 where the pixel is not the square's colour, so shapes are compared
                // without regard to the colours they are drawn in.
                vbNumber.push_back(RGB(pb[0], pb[1], pb[2]) != acrColours[i]);
            }
        EXPECT_NE(vbNumber.end(), std::find(vbNumber.begin(), vbNumber.end(), 1)) << "no number written";
        numbers.insert(vbNumber);
    }
    EXPECT_EQ(static_cast<size_t>(KEVU_COLOR_CHANNELS), numbers.size()) << "two numbers look the same";
}

TEST(ToolPictures, RedAndBlueSwapIntoRowsOfAnySizeEitherWayUpAndInPlace)
{
    // Rows of 3 pixels: 9 bytes of RGB, 12 of a bitmap padded to 4 bytes; an odd count of rows,
    // so that the middle row of a picture turned over stays where it is.
    const RGB_PICTURE picture = Asymmetric(3, 5);
    const long cbRgbRow = 9, cbBitmapRow = 12;
    for (const bool bUpsideDown : {false, true}) {
        SCOPED_TRACE(bUpsideDown ? "upside down" : "top row first");
        std::vector<BYTE> vbBitmap(cbBitmapRow * 5, 0xEE);
        SwapRedAndBlue(picture.vbRgb.data(), cbRgbRow, vbBitmap.data(), cbBitmapRow, 3, 5, bUpsideDown);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 4; ++x) {
                // Upside down, picture row 0 lands in row 4, at byte 48. x = 3 gives offset 9, the
                // first padding byte of the row.
                const BYTE* pbOut = &vbBitmap[static_cast<size_t>(cbBitmapRow * (bUpsideDown ? 4 - y : y) + 3 * x)];
                if (x == 3) {
                    EXPECT_EQ(0xEE, pbOut[0]) << "the padding is left as it was";
                    continue;
                }
                const BYTE* pbIn = PixelAt(picture, x, y);
                EXPECT_EQ(pbIn[0], pbOut[2]);
                EXPECT_EQ(pbIn[1], pbOut[1]);
                EXPECT_EQ(pbIn[2], pbOut[0]);
            }
        // And back in its own bytes: the picture it came from.
        std::vector<BYTE> vbBack(vbBitmap);
        // Source and destination are one buffer with rows of 12 bytes, so turning over has to
        // exchange rows 0 and 4, and 1 and 3, without losing either. The result keeps the 12-byte
        // rows, hence the comparison of 9 bytes a row.
        SwapRedAndBlue(vbBack.data(), cbBitmapRow, vbBack.data(), cbBitmapRow, 3, 5, bUpsideDown);
        for (int y = 0; y < 5; ++y)
            EXPECT_EQ(0, std::memcmp(&vbBack[static_cast<size_t>(cbBitmapRow * y)], PixelAt(picture, 0, y), 9)) << y;
    }
}

TEST(ToolPictures, StackingPutsTheLowerPictureUnderTheUpper)
{
    const RGB_PICTURE upper = Asymmetric(6, 4);
    // 4 by 2 pixels, narrower than the upper picture, so columns 4 and 5 beside it have to be
    // filled.
    const RGB_PICTURE lower = ScaledPicture(Asymmetric(2, 1), 2);
    const RGB_PICTURE stacked = StackedPictures(upper, lower);
    ASSERT_EQ(6, stacked.cx);
    ASSERT_EQ(6, stacked.cy);
    // One comparison covers all 72 bytes of the upper picture because both have the same width and
    // their rows follow each other without padding.
    EXPECT_EQ(0, std::memcmp(PixelAt(stacked, 0, 0), upper.vbRgb.data(), upper.vbRgb.size()));
    for (int y = 0; y < lower.cy; ++y) {
        EXPECT_EQ(0, std::memcmp(PixelAt(stacked, 0, 4 + y), PixelAt(lower, 0, y), 3 * lower.cx));
        const BYTE abGrey[3] = {0xC0, 0xC0, 0xC0};
        EXPECT_EQ(0, std::memcmp(PixelAt(stacked, 5, 4 + y), abGrey, 3)) << "the rest is grey";
    }
}

} // namespace
