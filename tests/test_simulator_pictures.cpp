// The simulated camera: the built-in scene and picture files, the camera frame packet read back
// through the library's decoder, and the colour-detection map.
#include "simulator/picture.h"

#include "VBKEVU/VBKEVU_internal.h"
#include "kevuh25.h"
#include "kevuh25/frame_plain.h"
#include "pictures/picture_encoder.h"
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

typedef std::vector<BYTE> Bytes;

struct Rgb {
    int nRed, nGreen, nBlue;
};

const int CHANNEL_RED = 0;
const int CHANNEL_PINK = 1;

// The decoder blackens the first 16 pixels of the picture's bottom row.
bool IsBlackened(int x, int y)
{
    return y == CY_PICTURE - 1 && x < 16;
}

Bytes FilledPicture(Rgb color)
{
    Bytes picture(CB_PICTURE);
    for (int i = 0; i < CB_PICTURE; i += 3) {
        picture[i] = static_cast<BYTE>(color.nRed);
        picture[i + 1] = static_cast<BYTE>(color.nGreen);
        picture[i + 2] = static_cast<BYTE>(color.nBlue);
    }
    return picture;
}

void FillRect(Bytes& picture, int x0, int y0, int x1, int y1, Rgb color)
{
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            BYTE* pb = &picture[3 * (y * CX_PICTURE + x)];
            pb[0] = static_cast<BYTE>(color.nRed);
            pb[1] = static_cast<BYTE>(color.nGreen);
            pb[2] = static_cast<BYTE>(color.nBlue);
        }
}

Rgb PictureAt(const Bytes& picture, int x, int y)
{
    const BYTE* pb = &picture[3 * (y * CX_PICTURE + x)];
    return {pb[0], pb[1], pb[2]};
}

// The decoded bitmap is bottom-up and blue first.
Rgb BitmapAt(const Bytes& bitmap, int x, int y)
{
    const BYTE* pb = &bitmap[3 * ((CY_PICTURE - 1 - y) * CX_PICTURE + x)];
    return {pb[2], pb[1], pb[0]};
}

Bytes Encoded(const Bytes& picture)
{
    Bytes frame(CB_LARGE_IMAGE);
    EncodeCameraFrame(frame.data(), picture.data());
    return frame;
}

Bytes Decoded(const Bytes& frame)
{
    Bytes bitmap(CB_LARGE_IMAGE_BITMAP);
    DecodeLargeImage(bitmap.data(), frame.data());
    return bitmap;
}

Bytes Rendered(const CScene& scene, unsigned int iFrame)
{
    Bytes picture(CB_PICTURE);
    scene.Render(iFrame, picture.data());
    return picture;
}

Bytes Detected(const Bytes& picture)
{
    Bytes map(CB_COLOR_DATA);
    DetectColors(map.data(), picture.data());
    return map;
}

BYTE CellAt(const Bytes& map, int xCell, int yCell)
{
    return map[yCell * CX_COLOR_DATA + xCell];
}

int BitCount(BYTE b)
{
    int c = 0;
    for (; b != 0; b = static_cast<BYTE>(b & (b - 1)))
        ++c;
    return c;
}

// The colour in which the library draws channel iColor.
Rgb LibraryColor(int iColor)
{
    const Bytes map(CB_COLOR_DATA, static_cast<BYTE>(1 << iColor));
    Bytes bitmap(CX_COLOR_DATA * CY_COLOR_DATA * 3);
    RenderColorChannel(map.data(), iColor, 0, 0, bitmap.data(), CX_COLOR_DATA, CY_COLOR_DATA, true);
    return {bitmap[2], bitmap[1], bitmap[0]};
}

// ---- The camera frame ----

// Where both pixels of a pair share one colour, a decoded channel is off by at most half a sample
// step (4) in luma and in each colour difference, times the conversion's weights, plus the part of
// a level that truncation drops: red 4 + 4 x 1.4075 + 1, green 4 + 4 x (0.3455 + 0.7169) + 1,
// blue 4 + 4 x 1.779 + 1, for colours whose exact samples lie within the 5 bits.
const Rgb MAX_PAIR_ERROR = {10, 9, 12};
// Rounding errors spread over the step average about half their worst case; 6 leaves room for
// the edges, where a pair of different colours shares one colour difference.
const double MEAN_ERROR_MAX = 6;

// Every pair of pixels its own colour from a stepped cube that 5-bit samples can show (each level
// from 16 to 240), the rest grey.
Bytes ColourCubePicture()
{
    Bytes picture = FilledPicture({128, 128, 128});
    int iPair = 0;
    for (int r = 16; r <= 240; r += 16)
        for (int g = 16; g <= 240; g += 16)
            for (int b = 16; b <= 240; b += 16, ++iPair) {
                const int x = 2 * iPair % CX_PICTURE, y = 2 * iPair / CX_PICTURE;
                FillRect(picture, x, y, x + 2, y + 1, {r, g, b});
            }
    return picture;
}

struct PictureCase {
    const char* szName;
    Bytes picture;
};

std::vector<PictureCase> PicturesToEncode()
{
    CScene scene;
    return {
        {"colour cube", ColourCubePicture()},
        {"scene, ball at the left", Rendered(scene, 0)},
        {"scene, ball at the right", Rendered(scene, 68)},
        {"scene, ball in the middle", Rendered(scene, 35)},
    };
}

TEST(CameraFrame, StartsWithTheMagicWord)
{
    const Bytes frame = Encoded(Rendered(CScene(), 0));
    EXPECT_EQ(0x10, frame[0]);
    EXPECT_EQ(0x00, frame[1]);
    EXPECT_EQ(0x01, frame[2]);
    EXPECT_EQ(0x05, frame[3]);
}

TEST(CameraFrame, DecodesToThePictureWithinTheSampleError)
{
    for (const PictureCase& c : PicturesToEncode()) {
        SCOPED_TRACE(c.szName);
        const Bytes bitmap = Decoded(Encoded(c.picture));
        Rgb maxPairError = {0, 0, 0};
        double adSum[3] = {0, 0, 0};
        int cPixels = 0;
        for (int y = 0; y < CY_PICTURE; ++y)
            for (int x = 0; x < CX_PICTURE; ++x) {
                if (IsBlackened(x, y))
                    continue;
                const Rgb want = PictureAt(c.picture, x, y), got = BitmapAt(bitmap, x, y);
                const int anError[3] = {abs(got.nRed - want.nRed), abs(got.nGreen - want.nGreen),
                                        abs(got.nBlue - want.nBlue)};
                for (int i = 0; i < 3; ++i)
                    adSum[i] += anError[i];
                ++cPixels;
                const Rgb partner = PictureAt(c.picture, x ^ 1, y);
                if (partner.nRed == want.nRed && partner.nGreen == want.nGreen && partner.nBlue == want.nBlue) {
                    maxPairError.nRed = std::max(maxPairError.nRed, anError[0]);
                    maxPairError.nGreen = std::max(maxPairError.nGreen, anError[1]);
                    maxPairError.nBlue = std::max(maxPairError.nBlue, anError[2]);
                }
            }
        EXPECT_LE(maxPairError.nRed, MAX_PAIR_ERROR.nRed);
        EXPECT_LE(maxPairError.nGreen, MAX_PAIR_ERROR.nGreen);
        EXPECT_LE(maxPairError.nBlue, MAX_PAIR_ERROR.nBlue);
        for (int i = 0; i < 3; ++i)
            EXPECT_LE(adSum[i] / cPixels, MEAN_ERROR_MAX) << "channel " << i;
    }
}

// Every one of the 32 x 32 x 32 sample combinations, as the library shows it, encodes back to the
// same samples wherever the library's conversion did not clamp: truncation takes less than one
// level off each channel, which moves no sample by as much as half its step. Three pictures hold
// all the combinations, one to a pair of pixels.
TEST(CameraFrame, EncodesEachColourTheLibraryShowsToItsOwnSamples)
{
    const int SAMPLE_COMBINATIONS = 32 * 32 * 32;
    const int PAIRS = CX_PICTURE / 2 * CY_PICTURE;
    const int OFFSET_Y_PLANE = 20, OFFSET_U_PLANE = 15860, OFFSET_V_PLANE = 23780;
    const int CB_PLANE = CX_PICTURE * CY_PICTURE;
    int cUnclamped = 0;
    for (int iFirst = 0; iFirst < SAMPLE_COMBINATIONS; iFirst += PAIRS) {
        // Combination i: luma i / 1024, blue difference (i / 32) % 32, red difference i % 32.
        Bytes abY(CB_PLANE), abU(CB_PLANE), abV(CB_PLANE);
        for (int p = 0; p < PAIRS; ++p) {
            const int i = (iFirst + p) % SAMPLE_COMBINATIONS;
            for (int k = 2 * p; k < 2 * p + 2; ++k) {
                abY[k] = static_cast<BYTE>(8 * (i / 1024));
                abU[k] = static_cast<BYTE>(8 * (i / 32 % 32));
                abV[k] = static_cast<BYTE>(8 * (i % 32));
            }
        }
        Bytes bitmap(CB_LARGE_IMAGE_BITMAP);
        ConvertYuvToBgr(bitmap.data(), abY.data(), abV.data(), abU.data());
        Bytes picture(CB_PICTURE);
        for (int y = 0; y < CY_PICTURE; ++y)
            for (int x = 0; x < CX_PICTURE; ++x) {
                const Rgb color = BitmapAt(bitmap, x, y);
                FillRect(picture, x, y, x + 1, y + 1, color);
            }
        const Bytes frame = Encoded(picture);
        Bytes abYBack(CB_PLANE), abUBack(CB_PLANE), abVBack(CB_PLANE);
        UnpackPlane(abYBack.data(), &frame[OFFSET_Y_PLANE], false);
        UnpackPlane(abUBack.data(), &frame[OFFSET_U_PLANE], true);
        UnpackPlane(abVBack.data(), &frame[OFFSET_V_PLANE], true);
        for (int k = 0; k < CB_PLANE && iFirst + k / 2 < SAMPLE_COMBINATIONS; ++k) {
            const Rgb color = PictureAt(picture, k % CX_PICTURE, k / CX_PICTURE);
            // A clamped channel reads 0 or 255.
            const bool bUnclamped = color.nRed > 0 && color.nRed < 255 && color.nGreen > 0 && color.nGreen < 255 &&
                                    color.nBlue > 0 && color.nBlue < 255;
            if (!bUnclamped)
                continue;
            if (k % 2 == 0)
                ++cUnclamped;
            ASSERT_EQ(abY[k], abYBack[k]) << "combination " << iFirst + k / 2;
            ASSERT_EQ(abU[k], abUBack[k]) << "combination " << iFirst + k / 2;
            ASSERT_EQ(abV[k], abVBack[k]) << "combination " << iFirst + k / 2;
        }
    }
    // About a fifth of the combinations lie inside what the library shows unclamped.
    EXPECT_GT(cUnclamped, SAMPLE_COMBINATIONS / 8);
}

// Columns of red and blue by turns: each pair shares the average of their colour differences, so
// the decoded picture keeps the picture's mean colour though no single pixel keeps its own.
TEST(CameraFrame, PairsShareTheirMeanColour)
{
    const Rgb red = {200, 40, 40}, blue = {40, 40, 200};
    Bytes picture = FilledPicture(red);
    for (int x = 1; x < CX_PICTURE; x += 2)
        FillRect(picture, x, 0, x + 1, CY_PICTURE, blue);
    const Bytes bitmap = Decoded(Encoded(picture));
    long anSum[3] = {0, 0, 0};
    int cPixels = 0;
    for (int y = 0; y < CY_PICTURE - 1; ++y)
        for (int x = 0; x < CX_PICTURE; ++x, ++cPixels) {
            const Rgb got = BitmapAt(bitmap, x, y);
            anSum[0] += got.nRed;
            anSum[1] += got.nGreen;
            anSum[2] += got.nBlue;
        }
    // The pair's mean has the error of one colour that fills both pixels.
    EXPECT_NEAR((red.nRed + blue.nRed) / 2.0, static_cast<double>(anSum[0]) / cPixels, MAX_PAIR_ERROR.nRed);
    EXPECT_NEAR((red.nGreen + blue.nGreen) / 2.0, static_cast<double>(anSum[1]) / cPixels, MAX_PAIR_ERROR.nGreen);
    EXPECT_NEAR((red.nBlue + blue.nBlue) / 2.0, static_cast<double>(anSum[2]) / cPixels, MAX_PAIR_ERROR.nBlue);
}

TEST(CameraFrame, SceneTopIsTheBitmapsLastRow)
{
    const Bytes picture = Rendered(CScene(), 0);
    const Bytes bitmap = Decoded(Encoded(picture));
    // Mean distance over a row, in all three channels, between a scene row and a stored row.
    auto rowDistance = [&](int yScene, int iStoredRow) {
        long nSum = 0;
        for (int x = 16; x < CX_PICTURE; ++x) {
            const BYTE* pbScene = &picture[3 * (yScene * CX_PICTURE + x)];
            const BYTE* pbStored = &bitmap[3 * (iStoredRow * CX_PICTURE + x)];
            nSum += abs(pbScene[0] - pbStored[2]) + abs(pbScene[1] - pbStored[1]) + abs(pbScene[2] - pbStored[0]);
        }
        return static_cast<double>(nSum) / (CX_PICTURE - 16);
    };
    const int yTop = 0, yBottom = CY_PICTURE - 1;
    const int nMatch = MAX_PAIR_ERROR.nRed + MAX_PAIR_ERROR.nGreen + MAX_PAIR_ERROR.nBlue;
    EXPECT_LE(rowDistance(yTop, CY_PICTURE - 1), nMatch);
    EXPECT_LE(rowDistance(yBottom, 0), nMatch);
    // The scene's top and bottom look nothing alike, so a flip would show.
    EXPECT_GT(rowDistance(yTop, 0), 100);
    EXPECT_GT(rowDistance(yBottom, CY_PICTURE - 1), 100);
}

// ---- The built-in scene ----

TEST(Scene, EveryFrameMovesTheBall)
{
    const CScene scene;
    // Both turns of the ball's way and a stretch between them.
    for (unsigned int iFrame : {0u, 1u, 34u, 67u, 68u, 69u, 135u, 136u, 137u, 1000u}) {
        SCOPED_TRACE(iFrame);
        EXPECT_NE(Rendered(scene, iFrame), Rendered(scene, iFrame + 1));
        const int x = scene.PositionAt(iFrame), xNext = scene.PositionAt(iFrame + 1);
        EXPECT_NE(x, xNext);
        EXPECT_LE(abs(xNext - x), 4);
    }
    for (unsigned int iFrame = 0; iFrame < 300; ++iFrame) {
        EXPECT_GE(scene.PositionAt(iFrame), 0);
        EXPECT_LT(scene.PositionAt(iFrame), CX_PICTURE);
    }
}

TEST(Scene, TheSameFrameLooksTheSame)
{
    const CScene scene;
    EXPECT_EQ(Rendered(scene, 42), Rendered(scene, 42));
    EXPECT_EQ(Rendered(scene, 42), Rendered(CScene(), 42));
}

// ---- The colour-detection map ----

TEST(ColorMap, MarksTheCellsOfARedShapeOnly)
{
    struct {
        int xCell, yCell;
    } const aCases[] = {{10, 5}, {40, 30}, {0, 0}, {CX_COLOR_DATA - 10, CY_COLOR_DATA - 10}};
    const int CX_SHAPE = 10, CY_SHAPE = 10;
    for (const auto& c : aCases) {
        SCOPED_TRACE(testing::Message() << "shape at cell " << c.xCell << ", " << c.yCell);
        Bytes picture = FilledPicture({128, 128, 128});
        FillRect(picture, 2 * c.xCell, 2 * c.yCell, 2 * (c.xCell + CX_SHAPE), 2 * (c.yCell + CY_SHAPE), {230, 20, 20});
        const Bytes map = Detected(picture);
        for (int yCell = 0; yCell < CY_COLOR_DATA; ++yCell)
            for (int xCell = 0; xCell < CX_COLOR_DATA; ++xCell) {
                const bool bInShape = xCell >= c.xCell && xCell < c.xCell + CX_SHAPE && yCell >= c.yCell &&
                                      yCell < c.yCell + CY_SHAPE;
                const BYTE bCell = CellAt(map, xCell, yCell);
                if (bInShape)
                    ASSERT_NE(0, bCell & (1 << CHANNEL_RED)) << "cell " << xCell << ", " << yCell;
                else
                    ASSERT_EQ(0, bCell) << "cell " << xCell << ", " << yCell;
            }
    }
}

TEST(ColorMap, DetectsEachColourTheLibraryDraws)
{
    for (int iColor : {0, 1, 4, 5, 6}) {
        SCOPED_TRACE(testing::Message() << "channel " << iColor);
        const Bytes map = Detected(FilledPicture(LibraryColor(iColor)));
        for (BYTE bCell : map)
            ASSERT_NE(0, bCell & (1 << iColor));
    }
}

TEST(ColorMap, RedReachesPink)
{
    const Rgb red = LibraryColor(CHANNEL_RED), pink = LibraryColor(CHANNEL_PINK);
    const Rgb between = {(red.nRed + pink.nRed) / 2, (red.nGreen + pink.nGreen) / 2, (red.nBlue + pink.nBlue) / 2};
    const BYTE bBoth = (1 << CHANNEL_RED) | (1 << CHANNEL_PINK);
    EXPECT_EQ(bBoth, Detected(FilledPicture(between))[0] & bBoth);
}

TEST(ColorMap, FollowsTheBall)
{
    const CScene scene;
    for (unsigned int iFrame : {0u, 20u, 68u, 100u}) {
        const int xBall = scene.PositionAt(iFrame);
        SCOPED_TRACE(testing::Message() << "frame " << iFrame << ", ball at " << xBall);
        const Bytes map = Detected(Rendered(scene, iFrame));
        int cRed = 0, cSeveral = 0;
        long nSumX = 0;
        for (int yCell = 0; yCell < CY_COLOR_DATA; ++yCell)
            for (int xCell = 0; xCell < CX_COLOR_DATA; ++xCell) {
                const BYTE bCell = CellAt(map, xCell, yCell);
                if (BitCount(bCell) > 1)
                    ++cSeveral;
                if ((bCell & (1 << CHANNEL_RED)) == 0)
                    continue;
                // Nothing red but the ball, which is narrower than 40 pixels.
                const int xPixel = 2 * xCell + 1;
                EXPECT_LE(abs(xPixel - xBall), 20) << "cell " << xCell << ", " << yCell;
                nSumX += xPixel;
                ++cRed;
            }
        ASSERT_GT(cRed, 20);
        EXPECT_NEAR(xBall, static_cast<double>(nSumX) / cRed, 2);
        EXPECT_GT(cSeveral, 0);
        EXPECT_EQ(0, CellAt(map, 0, 0));
    }
}

// ---- Picture files ----

// A file in the test's temporary directory, removed at the end of the test.
struct TempFile {
    std::string strPath;
    explicit TempFile(const char* szName)
        : strPath(testing::TempDir() + "kevu_scene_" + std::to_string(GetCurrentProcessId()) + "_" + szName)
    {
    }
    ~TempFile()
    {
        std::error_code error;
        std::filesystem::remove(strPath, error);
    }
};

enum FORMAT { PNG, JPEG };

// Quadrants of four colours (grey levels for one or two channels): top left, top right, bottom
// left, bottom right, split at half the width and height.
const Rgb QUADRANTS[4] = {{200, 30, 30}, {30, 30, 200}, {30, 200, 30}, {220, 220, 40}};

bool WriteQuadrants(const TempFile& file, FORMAT format, int cx, int cy, int cChannels, int nAlpha)
{
    Bytes image(static_cast<size_t>(cx) * cy * cChannels);
    BYTE* pb = image.data();
    for (int y = 0; y < cy; ++y)
        for (int x = 0; x < cx; ++x) {
            const Rgb color = QUADRANTS[(y < cy / 2 ? 0 : 2) + (x < cx / 2 ? 0 : 1)];
            if (cChannels <= 2) {
                *pb++ = static_cast<BYTE>(color.nRed);
            } else {
                *pb++ = static_cast<BYTE>(color.nRed);
                *pb++ = static_cast<BYTE>(color.nGreen);
                *pb++ = static_cast<BYTE>(color.nBlue);
            }
            if (cChannels % 2 == 0)
                *pb++ = static_cast<BYTE>(nAlpha);
        }
    const PICTURE_TO_ENCODE picture = {image.data(), cx, cy, cChannels, format == PNG ? FORMAT_PNG : FORMAT_JPEG, 95};
    int nErrno = 0;
    return SavePictureFile(picture, file.strPath.c_str(), &nErrno);
}

// Rows above this show the loaded picture untouched by the moving marker.
const int CY_UNMARKED = 128;

TEST(PictureFile, IsScaledToTheCameraSize)
{
    struct {
        const char* szName;
        FORMAT format;
        int cx, cy, cChannels, nAlpha, nTolerance;
    } const aCases[] = {
        {"twice the size.png", PNG, 352, 288, 3, 255, 1},
        {"the same size.png", PNG, 176, 144, 4, 255, 1},
        {"smaller, upscaled.png", PNG, 100, 60, 3, 255, 1},
        {"odd size.png", PNG, 353, 289, 3, 255, 1},
        {"large.png", PNG, 1000, 750, 4, 255, 1},
        {"grey.png", PNG, 352, 288, 1, 255, 1},
        {"grey and alpha.png", PNG, 200, 150, 2, 64, 1},
        {"half transparent.png", PNG, 352, 288, 4, 128, 1},
        {"photo.jpg", JPEG, 640, 480, 3, 255, 12},
        {"grey photo.jpg", JPEG, 320, 240, 1, 255, 12},
    };
    // Columns and rows this far from the split blend both sides.
    const int MARGIN = 3;
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.szName);
        const TempFile file(c.szName);
        ASSERT_TRUE(WriteQuadrants(file, c.format, c.cx, c.cy, c.cChannels, c.nAlpha));
        CScene scene;
        ASSERT_TRUE(scene.LoadImageFile(file.strPath.c_str()));
        const Bytes picture = Rendered(scene, 0);
        for (int y = 0; y < CY_UNMARKED; ++y)
            for (int x = 0; x < CX_PICTURE; ++x) {
                if (abs(2 * x + 1 - CX_PICTURE) <= 2 * MARGIN || abs(2 * y + 1 - CY_PICTURE) <= 2 * MARGIN)
                    continue;
                const Rgb color = QUADRANTS[(y < CY_PICTURE / 2 ? 0 : 2) + (x < CX_PICTURE / 2 ? 0 : 1)];
                const Rgb grey = {color.nRed, color.nRed, color.nRed};
                const Rgb& opaque = c.cChannels <= 2 ? grey : color;
                // Transparent parts lie over black.
                const Rgb want = {opaque.nRed * c.nAlpha / 255, opaque.nGreen * c.nAlpha / 255,
                                  opaque.nBlue * c.nAlpha / 255};
                const Rgb got = PictureAt(picture, x, y);
                ASSERT_NEAR(want.nRed, got.nRed, c.nTolerance) << "pixel " << x << ", " << y;
                ASSERT_NEAR(want.nGreen, got.nGreen, c.nTolerance) << "pixel " << x << ", " << y;
                ASSERT_NEAR(want.nBlue, got.nBlue, c.nTolerance) << "pixel " << x << ", " << y;
            }
    }
}

TEST(PictureFile, OnePixelFillsThePicture)
{
    const TempFile file("one pixel.png");
    ASSERT_TRUE(WriteQuadrants(file, PNG, 1, 1, 3, 255));
    CScene scene;
    ASSERT_TRUE(scene.LoadImageFile(file.strPath.c_str()));
    const Bytes picture = Rendered(scene, 0);
    const Bytes expected = FilledPicture(QUADRANTS[3]);
    EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + 3 * CX_PICTURE * CY_UNMARKED, picture.begin()));
}

TEST(PictureFile, StaysWhileAMarkerMoves)
{
    const TempFile file("still.png");
    ASSERT_TRUE(WriteQuadrants(file, PNG, 352, 288, 3, 255));
    CScene scene;
    ASSERT_TRUE(scene.LoadImageFile(file.strPath.c_str()));
    const Bytes first = Rendered(scene, 0), second = Rendered(scene, 1);
    EXPECT_NE(first, second);
    const size_t cbUnmarked = 3 * CX_PICTURE * CY_UNMARKED;
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + cbUnmarked, second.begin()));
}

bool WriteBytes(const TempFile& file, const std::string& sBytes)
{
    FILE* pFile = std::fopen(file.strPath.c_str(), "wb");
    if (pFile == nullptr)
        return false;
    const bool bWritten = std::fwrite(sBytes.data(), 1, sBytes.size(), pFile) == sBytes.size();
    return std::fclose(pFile) == 0 && bWritten;
}

std::string ReadBytes(const TempFile& file)
{
    std::string sBytes;
    FILE* pFile = std::fopen(file.strPath.c_str(), "rb");
    for (int ch; pFile != nullptr && (ch = std::fgetc(pFile)) != EOF;)
        sBytes += static_cast<char>(ch);
    if (pFile != nullptr)
        std::fclose(pFile);
    return sBytes;
}

const std::string PNG_SIGNATURE("\x89PNG\r\n\x1A\n", 8);

// A PNG file's signature and header chunk for a picture of cx by cy, 8-bit RGB; its checksum is
// left 0, which the decoder does not look at.
std::string PngHeader(unsigned int cx, unsigned int cy)
{
    std::string s = PNG_SIGNATURE + std::string("\0\0\0\x0DIHDR", 8);
    for (unsigned int n : {cx, cy})
        for (int iShift = 24; iShift >= 0; iShift -= 8)
            s += static_cast<char>((n >> iShift) & 0xFF);
    return s + std::string("\x08\x02\0\0\0", 5) + std::string(4, '\0');
}

// A JPEG file's start and baseline frame header for a picture of cx by cy, three components.
std::string JpegHeader(unsigned int cx, unsigned int cy)
{
    std::string s("\xFF\xD8\xFF\xC0\x00\x11\x08", 7);
    for (unsigned int n : {cy, cx}) {
        s += static_cast<char>(n >> 8);
        s += static_cast<char>(n & 0xFF);
    }
    return s + std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10);
}

TEST(PictureFile, EachRefusalNamesItsCauseAndKeepsTheScene)
{
    const TempFile whole("whole.png");
    ASSERT_TRUE(WriteQuadrants(whole, PNG, 64, 48, 3, 255));
    const std::string sWhole = ReadBytes(whole);
    enum MADE { NOTHING, FOLDER, FILE_OF_BYTES };
    struct {
        const char* szName;
        MADE made;
        std::string sBytes;
        PICTURE_FILE_FAULT fault;
    } const aCases[] = {
        {"missing.png", NOTHING, "", PICTURE_FILE_MISSING},
        {"folder.png", FOLDER, "", PICTURE_FILE_NOT_REGULAR},
        {"empty.png", FILE_OF_BYTES, "", PICTURE_FILE_NOT_PICTURE},
        {"text.png", FILE_OF_BYTES, "this is no picture", PICTURE_FILE_NOT_PICTURE},
        {"a gif.png", FILE_OF_BYTES, "GIF89a\x01\x00\x01\x00", PICTURE_FILE_NOT_PICTURE},
        {"signature only.png", FILE_OF_BYTES, PNG_SIGNATURE, PICTURE_FILE_CORRUPT},
        {"cut in half.png", FILE_OF_BYTES, sWhole.substr(0, sWhole.size() / 2), PICTURE_FILE_CORRUPT},
        {"no frame.jpg", FILE_OF_BYTES, std::string("\xFF\xD8\xFF\xE0garbage", 11), PICTURE_FILE_CORRUPT},
        {"header only.png", FILE_OF_BYTES, PngHeader(64, 48), PICTURE_FILE_CORRUPT},
        {"30000 square.png", FILE_OF_BYTES, PngHeader(30000, 30000), PICTURE_FILE_TOO_LARGE},
        {"8193 wide.png", FILE_OF_BYTES, PngHeader(8193, 1), PICTURE_FILE_TOO_LARGE},
        {"8193 high.png", FILE_OF_BYTES, PngHeader(1, 8193), PICTURE_FILE_TOO_LARGE},
        {"30000 square.jpg", FILE_OF_BYTES, JpegHeader(30000, 30000), PICTURE_FILE_TOO_LARGE},
        {"8193 high.jpg", FILE_OF_BYTES, JpegHeader(16, 8193), PICTURE_FILE_TOO_LARGE},
    };
    for (const auto& c : aCases) {
        SCOPED_TRACE(c.szName);
        const TempFile file(c.szName);
        if (c.made == FOLDER) {
            ASSERT_TRUE(std::filesystem::create_directory(file.strPath));
        } else if (c.made == FILE_OF_BYTES) {
            ASSERT_TRUE(WriteBytes(file, c.sBytes));
        }
        CScene scene;
        PICTURE_FILE_STATUS status;
        EXPECT_FALSE(scene.LoadImageFile(file.strPath.c_str(), &status));
        EXPECT_EQ(c.fault, status.fault);
        EXPECT_EQ(Rendered(CScene(), 7), Rendered(scene, 7));
    }
}

TEST(PictureFile, TheLimitItselfIsTakenInEitherDirection)
{
    for (const int cx : {CXY_PICTURE_FILE_MAX, 2}) {
        const int cy = CXY_PICTURE_FILE_MAX + 2 - cx;
        const TempFile file(("at the limit " + std::to_string(cx) + ".png").c_str());
        ASSERT_TRUE(WriteQuadrants(file, PNG, cx, cy, 3, 255));
        CScene scene;
        PICTURE_FILE_STATUS status;
        EXPECT_TRUE(scene.LoadImageFile(file.strPath.c_str(), &status));
        EXPECT_EQ(PICTURE_FILE_TAKEN, status.fault);
        EXPECT_EQ(cx, status.cx);
        EXPECT_EQ(cy, status.cy);
    }
}

} // namespace
