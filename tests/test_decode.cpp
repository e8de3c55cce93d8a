// Camera frame decoding: each decoding path against the plain pixel-by-pixel double-precision
// reference (tests/reference_decoder.h), on the cases that show each rule, on every combination of
// samples and on random packets; and UnpackPlane against the bit layout of a group.
#include "kevuh25.h"
#include "kevuh25/frame_plain.h"
#include "tests/assertion_recorder.h"
#include "tests/guarded_buffer.h"
#include "tests/reference_decoder.h"

#include <cpuid.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

typedef std::vector<BYTE> Bytes;

const int CX = CX_LARGE_IMAGE;
const int CY = CY_LARGE_IMAGE;
// A colour sample serves two neighbouring pixels of a row. Rows are not halved, so a colour plane
// has as many rows as the Y plane.
const int CX_COLOR = CX / 2;
// 32 levels each of Y, U and V, or 32768 combinations, more than the 25344 pixels of one frame.
const int C_COMBINATIONS = 32 * 32 * 32;

// ---- Samples and pixels ----

void PutSample(BYTE* pbPlane, int iSample, int nSample)
{
    // Eight samples of 5 bits fill a group of 5 bytes, lowest bits first. Sample 1 takes bits 5 to
    // 9, so the value 31 sets the top three bits of byte 0 and the low two of byte 1: 0xE0, 0x03.
    const int iBit = iSample / 8 * 40 + 5 * (iSample % 8);
    for (int k = 0; k < 5; ++k) {
        BYTE& b = pbPlane[(iBit + k) / 8];
        const BYTE bMask = static_cast<BYTE>(1 << ((iBit + k) % 8));
        // Clears bits as well as setting them, so a sample can be written over whatever the plane
        // held before.
        b = static_cast<BYTE>((nSample >> k & 1) ? b | bMask : b & ~bMask);
    }
}

// The fields stand in the byte order of the bitmap: blue, green, red.
struct PIXEL {
    BYTE bBlue, bGreen, bRed;
    bool operator==(const PIXEL& other) const
    {
        return bBlue == other.bBlue && bGreen == other.bGreen && bRed == other.bRed;
    }
};

// GoogleTest prints pixels with this when a comparison fails. The casts to int matter, because a
// BYTE would be written as a character.
std::ostream& operator<<(std::ostream& os, const PIXEL& pixel)
{
    return os << "(blue " << int(pixel.bBlue) << ", green " << int(pixel.bGreen) << ", red " << int(pixel.bRed) << ")";
}

const PIXEL BLACK = {0, 0, 0};

// Wraps the global function of the same name, which needs the leading :: in the call, and gathers
// its three bytes into a PIXEL that can be compared and printed.
PIXEL ReferencePixel(int iY, int iU, int iV)
{
    BYTE abBgr[3];
    ::ReferencePixel(static_cast<unsigned>(iY), static_cast<unsigned>(iU), static_cast<unsigned>(iV), abBgr);
    return {abBgr[0], abBgr[1], abBgr[2]};
}

PIXEL PixelAt(const Bytes& vbBitmap, int iRowFromBottom, int iColumn)
{
    // Rows follow each other without padding, as 176 pixels of 3 bytes make 528 bytes. The top row
    // of the picture is row 143 and starts at byte 143 * 528 = 75504.
    const BYTE* pb = &vbBitmap[static_cast<size_t>((iRowFromBottom * CX + iColumn) * 3)];
    return {pb[0], pb[1], pb[2]};
}

void PutPixel(Bytes& vbBitmap, int iRowFromBottom, int iColumn, const PIXEL& pixel)
{
    BYTE* pb = &vbBitmap[static_cast<size_t>((iRowFromBottom * CX + iColumn) * 3)];
    pb[0] = pixel.bBlue;
    pb[1] = pixel.bGreen;
    pb[2] = pixel.bRed;
}

// Plane row j is bitmap row 143 - j; the first 16 pixels of bitmap row 0 are black.
bool IsBlackCorner(int iRowFromBottom, int iColumn)
{
    return iRowFromBottom == 0 && iColumn < 16;
}

Bytes ReferenceDecode(const Bytes& vbFrame)
{
    Bytes vbBitmap(CB_LARGE_IMAGE_BITMAP);
    ::ReferenceDecode(vbBitmap.data(), vbFrame.data());
    return vbBitmap;
}

// ---- Packets ----

Bytes EmptyFrame()
{
    // The vector starts out as zeros, so a plane that a test does not fill holds samples of 0. For
    // U and V that is not neutral but -128.
    Bytes vbFrame(CB_LARGE_IMAGE);
    // The header carries no weight in the decode, as HeaderHasNoEffect below checks; the tests
    // that build frames here vary only the planes.
    const BYTE abMagic[4] = {0x10, 0x00, 0x01, 0x05};
    memcpy(vbFrame.data(), abMagic, 4);
    return vbFrame;
}

typedef std::vector<BYTE> Group;
// Every sample 16 (byte 128): no colour difference.
const Group NEUTRAL = {0x10, 0x42, 0x08, 0x21, 0x84};
const Group ZERO = {0, 0, 0, 0, 0};
// Every sample 31, which is the byte 248 and not 255: y is 248 at most, and a colour difference is
// at most 248 - 128 = 120.
const Group ALL_ONES = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

void FillPlane(Bytes& vbFrame, int ibPlane, int cbPlane, const Group& group)
{
    // Repeats the group from the start of the plane. The planes are whole numbers of groups (25344
    // samples make 15840 bytes, 12672 make 7920), so the pattern ends on a group's edge.
    for (int ib = 0; ib < cbPlane; ++ib)
        vbFrame[static_cast<size_t>(ibPlane + ib)] = group[static_cast<size_t>(ib % 5)];
}

Bytes FrameOfGroups(const Group& groupY, const Group& groupU, const Group& groupV)
{
    Bytes vbFrame = EmptyFrame();
    FillPlane(vbFrame, OFFSET_Y_PLANE, CB_Y_PLANE, groupY);
    FillPlane(vbFrame, OFFSET_U_PLANE, CB_COLOR_PLANE, groupU);
    FillPlane(vbFrame, OFFSET_V_PLANE, CB_COLOR_PLANE, groupV);
    return vbFrame;
}

Bytes RandomBytes(unsigned int nSeed, size_t cb)
{
    // The C++ standard fixes the numbers this generator gives for a seed, so the seed in a failure
    // message is enough to rebuild the packet. Taking the low 8 bits avoids the standard
    // distributions, whose results differ between libraries.
    std::mt19937 random(nSeed);
    Bytes vb(cb);
    for (BYTE& b : vb)
        b = static_cast<BYTE>(random() & 0xFF);
    return vb;
}

// ---- The paths ----

bool Always()
{
    return true;
}

void DecodePlain(BYTE* pbBitmap, const BYTE* pbFrame)
{
    // The same frame walk with the plain unpacking and conversion functions handed in, wrapped to
    // fit the signature of a DECODE_PATH.
    DecodeLargeImageWith(UnpackPlane, ConvertYuvToBgr, pbBitmap, pbFrame);
}

// Each of the library's paths by name, the plain decode, and the library's own choice.
std::vector<DECODE_PATH> PathsToTest()
{
    // "Chosen" goes through the library's own selection, so DecodeLargeImage is held to the same
    // checks as the paths called directly.
    std::vector<DECODE_PATH> vPaths(theDecodePaths, theDecodePaths + C_DECODE_PATHS);
    vPaths.push_back({"Plain", DecodePlain, Always});
    vPaths.push_back({"Chosen", DecodeLargeImage, Always});
    return vPaths;
}

class Decode : public ::testing::TestWithParam<DECODE_PATH> {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so a path is not entered on a
        // processor that lacks its instructions.
        if (!GetParam().pfnAvailable())
            GTEST_SKIP() << "this processor cannot take the " << GetParam().szName << " path";
    }

    // The bitmap decoded into a buffer with guard bytes, which must stay as they were.
    Bytes Decoded(const Bytes& vbFrame)
    {
        CGuardedBuffer bitmap(CB_LARGE_IMAGE_BITMAP);
        GetParam().pfnDecode(bitmap.Data(), vbFrame.data());
        EXPECT_TRUE(bitmap.GuardsIntact()) << "a write outside the 76032 bytes";
        return Bytes(bitmap.Data(), bitmap.Data() + bitmap.Size());
    }
};

// Paths are named in test names and in messages by their names.
std::string NameOfPath(const ::testing::TestParamInfo<DECODE_PATH>& paramInfo)
{
    // GoogleTest builds test names from this, so the names must be unique and made of letters,
    // digits and underscores.
    return paramInfo.param.szName;
}

}  // namespace

// Found by GoogleTest beside the library's DECODE_PATH.
void PrintTo(const DECODE_PATH& path, std::ostream* pos)
{
    *pos << path.szName;
}

namespace {

// Each TEST_P runs once for every entry of PathsToTest, under names such as
// Path/Decode.HeaderHasNoEffect/Plain.
INSTANTIATE_TEST_SUITE_P(Path, Decode, ::testing::ValuesIn(PathsToTest()), NameOfPath);

// Where two bitmaps first differ, as a message; empty when they are the same.
std::string FirstDifference(const Bytes& vbActual, const Bytes& vbExpected)
{
    for (int iRow = 0; iRow < CY; ++iRow) {
        for (int i = 0; i < CX; ++i) {
            const PIXEL actual = PixelAt(vbActual, iRow, i), expected = PixelAt(vbExpected, iRow, i);
            if (!(actual == expected)) {
                std::ostringstream os;
                os << "bitmap row " << iRow << " (from the bottom), column " << i << ": " << actual << ", expected "
                   << expected;
                return os.str();
            }
        }
    }
    // Callers compare the result with an empty string, so a failure prints the row, the column and
    // both pixels instead of two whole bitmaps.
    return std::string();
}

// A bitmap of one colour, with the black corner.
Bytes UniformBitmap(const PIXEL& pixel)
{
    Bytes vbBitmap(CB_LARGE_IMAGE_BITMAP);
    for (int iRow = 0; iRow < CY; ++iRow) {
        for (int i = 0; i < CX; ++i)
            PutPixel(vbBitmap, iRow, i, IsBlackCorner(iRow, i) ? BLACK : pixel);
    }
    return vbBitmap;
}

struct UNIFORM_CASE {
    const char* szWhat;
    Group groupY, groupU, groupV;
    PIXEL expected;
};

// The fraction is cut off towards zero and the result then clamped to 0 to 255. The values are
// picked so that rounding would show: 135.9872 would become 136, 120.512 would become 121 and
// 22.52 would become 23.
const UNIFORM_CASE theUniformCases[] = {
    {"zero planes: y 0, u = v = -128, green 135.9872 truncated", ZERO, ZERO, ZERO, {0, 135, 0}},
    {"0xFF planes: y 248, u = v = 120, blue 461 and red 416 clamped, green 120.512 truncated", ALL_ONES, ALL_ONES,
     ALL_ONES, {255, 120, 255}},
    {"every sample 16: grey 128", NEUTRAL, NEUTRAL, NEUTRAL, {128, 128, 128}},
    {"y 248, u = v = 0: the brightest neutral grey", ALL_ONES, NEUTRAL, NEUTRAL, {248, 248, 248}},
    // Every V sample 18, the byte 144.
    {"Y 0, U 128, V 144: red 22.52 gives 22, green -11.4704 gives -11 and then 0", ZERO, NEUTRAL,
     {0x52, 0x4A, 0x29, 0xA5, 0x94}, {0, 0, 22}},
};

TEST_P(Decode, UniformPlanesGiveOneColourWithABlackCorner)
{
    for (const UNIFORM_CASE& c : theUniformCases) {
        SCOPED_TRACE(c.szWhat);
        EXPECT_EQ("", FirstDifference(Decoded(FrameOfGroups(c.groupY, c.groupU, c.groupV)), UniformBitmap(c.expected)));
    }
}

TEST_P(Decode, FirstGroupOfAPlaneFillsTheTopLeftPixels)
{
    // y 0 and no colour difference, but for samples 0, 31, 0, 0, 0, 0, 0, 0 in one plane's first group.
    const Group PACKED = {0xE0, 0x03, 0x00, 0x00, 0x00};
    // The group's second sample is 31, so it gives 248 in the Y plane and 120 as a colour
    // difference. A zero sample in the U plane gives -128, which is why its neighbours turn green
    // and not black.
    const PIXEL GREY = {248, 248, 248};
    const PIXEL GREEN = {0, 44, 0};  // u -128: green 44.224
    const PIXEL BLUE = {213, 0, 0};  // u 120: blue 213.48, green -41.46
    struct CASE {
        const char* szWhat;
        int ibPlane;
        PIXEL aExpected[17];  // the top row's first 17 pixels; the rest of the picture is black
    };
    const CASE aCases[] = {
        {"Y plane: the second pixel", OFFSET_Y_PLANE,
         {BLACK, GREY, BLACK, BLACK, BLACK, BLACK, BLACK, BLACK, BLACK, BLACK, BLACK, BLACK, BLACK, BLACK, BLACK,
          BLACK, BLACK}},
        {"U plane: the third and fourth pixels, the eight samples each twice", OFFSET_U_PLANE,
         {GREEN, GREEN, BLUE, BLUE, GREEN, GREEN, GREEN, GREEN, GREEN, GREEN, GREEN, GREEN, GREEN, GREEN, GREEN,
          GREEN, BLACK}},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhat);
        Bytes vbFrame = FrameOfGroups(ZERO, NEUTRAL, NEUTRAL);
        // Overwrites just the first five bytes of the plane. Pixel 17, the last one listed,
        // belongs to the next group of the U plane and must stay black.
        std::copy(PACKED.begin(), PACKED.end(), vbFrame.begin() + c.ibPlane);
        const Bytes vbBitmap = Decoded(vbFrame);
        for (int iRow = 0; iRow < CY; ++iRow) {
            for (int i = 0; i < CX; ++i) {
                const PIXEL expected = iRow == CY - 1 && i < 17 ? c.aExpected[i] : BLACK;
                // ASSERT stops at the first wrong pixel; with EXPECT a misplaced row could print
                // thousands of messages.
                ASSERT_EQ(expected, PixelAt(vbBitmap, iRow, i)) << "bitmap row " << iRow << ", column " << i;
            }
        }
    }
}

TEST_P(Decode, FirstPlaneRowIsTheLastBitmapRow)
{
    // Luma 248 - 8 (j % 32) in plane row j, no colour difference: every row its own grey.
    Bytes vbFrame = FrameOfGroups(ZERO, NEUTRAL, NEUTRAL);
    for (int j = 0; j < CY; ++j)
        for (int i = 0; i < CX; ++i)
            PutSample(&vbFrame[OFFSET_Y_PLANE], j * CX + i, 31 - j % 32);
    const Bytes vbBitmap = Decoded(vbFrame);
    for (int iRow = 0; iRow < CY; ++iRow) {
        // Plane row 143 - iRow in the formula above. The top bitmap row, 143, comes from plane row
        // 0 and is 8 * 31 = 248; bitmap row 0 comes from plane row 143, where 143 % 32 = 15 gives
        // 8 * 16 = 128. Neighbouring rows differ, so a shift by one shows.
        const BYTE bGrey = static_cast<BYTE>(8 * (31 - (CY - 1 - iRow) % 32));
        for (int i = IsBlackCorner(iRow, 0) ? 16 : 0; i < CX; ++i)
            ASSERT_EQ((PIXEL{bGrey, bGrey, bGrey}), PixelAt(vbBitmap, iRow, i)) << "bitmap row " << iRow << ", column " << i;
    }
}

TEST_P(Decode, ColourPlaneRowsGoWhereTheirLumaRowsGo)
{
    // y 0 everywhere; one row of a colour plane at 120 (0xFF bytes), the rest neutral.
    struct CASE {
        int ibPlane;
        int jRow;
        PIXEL colour;
    };
    const CASE aCases[] = {
        {OFFSET_U_PLANE, 0, {213, 0, 0}},       // blue 213.48, green -41.46
        {OFFSET_V_PLANE, 0, {0, 0, 168}},       // red 168.9, green -86.03
        {OFFSET_U_PLANE, CY - 1, {213, 0, 0}},
        {OFFSET_V_PLANE, CY - 1, {0, 0, 168}},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(std::string(c.ibPlane == OFFSET_U_PLANE ? "U" : "V") + " plane row " + std::to_string(c.jRow));
        Bytes vbFrame = FrameOfGroups(ZERO, NEUTRAL, NEUTRAL);
        // A colour row is 88 samples, or 55 bytes, which is exactly 11 groups. Row j therefore
        // starts at byte 55 * j and can be filled without touching its neighbours.
        memset(&vbFrame[static_cast<size_t>(c.ibPlane + c.jRow * CX_COLOR * 5 / 8)], 0xFF, CX_COLOR * 5 / 8);
        const Bytes vbBitmap = Decoded(vbFrame);
        for (int iRow = 0; iRow < CY; ++iRow) {
            for (int i = 0; i < CX; ++i) {
                // Plane row 143 lands on bitmap row 0, where the black corner takes the place of
                // the first 16 coloured pixels.
                const PIXEL expected = iRow == CY - 1 - c.jRow && !IsBlackCorner(iRow, i) ? c.colour : BLACK;
                ASSERT_EQ(expected, PixelAt(vbBitmap, iRow, i)) << "bitmap row " << iRow << ", column " << i;
            }
        }
    }
}

TEST_P(Decode, HeaderHasNoEffect)
{
    Bytes vbFrame = RandomBytes(7, CB_LARGE_IMAGE);
    const Bytes vbBitmap = Decoded(vbFrame);
    for (unsigned int nSeed = 1; nSeed <= 3; ++nSeed) {
        // As long as everything before the Y plane, so the copy replaces the whole header and none
        // of the samples.
        const Bytes vbHeader = RandomBytes(100 + nSeed, OFFSET_Y_PLANE);
        std::copy(vbHeader.begin(), vbHeader.end(), vbFrame.begin());
        EXPECT_EQ("", FirstDifference(Decoded(vbFrame), vbBitmap)) << "header of seed " << 100 + nSeed;
    }
}

TEST_P(Decode, WritesEveryByteOfTheBitmap)
{
    const Bytes vbFrame = RandomBytes(11, CB_LARGE_IMAGE);
    // The two buffers start out different in every byte. One that the decode leaves alone stays
    // 0x00 in one and 0xFF in the other, whatever the frame holds, so comparing the results finds
    // it. Decoded is not used, because the contents beforehand matter here.
    Bytes vbZeros(CB_LARGE_IMAGE_BITMAP, 0x00);
    Bytes vbOnes(CB_LARGE_IMAGE_BITMAP, 0xFF);
    GetParam().pfnDecode(vbZeros.data(), vbFrame.data());
    GetParam().pfnDecode(vbOnes.data(), vbFrame.data());
    EXPECT_EQ("", FirstDifference(vbZeros, vbOnes));
}

TEST_P(Decode, EveryCombinationOfSamplesMatchesDoublePrecision)
{
    // Pixel n of a frame takes combination (c0 + n) mod 32768: Y in its low 5 bits, then U, then
    // V. Each pair of pixels shares its colour samples, and so does each pair of combinations
    // 2m, 2m + 1. The second frame starts where the first one's black corner began.
    std::vector<bool> vCovered(C_COMBINATIONS);
    int cCovered = 0;
    int cWrong = 0;
    std::string sFirstWrong;
    // Two rounds, with c0 at 0 and at 143 * 176 = 25168. The first reaches combination 25343 but
    // loses 25168 to 25183 to the black corner; the second takes those up again and goes on past
    // 32767 to 0. Both starts are even, which keeps combinations 2m and 2m + 1 on the same pair of
    // pixels.
    for (int c0 = 0; c0 < 2 * (CY - 1) * CX; c0 += (CY - 1) * CX) {
        Bytes vbFrame = EmptyFrame();
        for (int n = 0; n < CX * CY; ++n) {
            const int c = (c0 + n) % C_COMBINATIONS;
            PutSample(&vbFrame[OFFSET_Y_PLANE], n, c & 31);
            // Written twice for each pair, with the same value both times: n and n + 1 with n even
            // differ only in the lowest bit of Y.
            PutSample(&vbFrame[OFFSET_U_PLANE], n / 2, c >> 5 & 31);
            PutSample(&vbFrame[OFFSET_V_PLANE], n / 2, c >> 10 & 31);
        }
        const Bytes vbBitmap = Decoded(vbFrame);
        for (int n = 0; n < CX * CY; ++n) {
            const int iRow = CY - 1 - n / CX, i = n % CX;
            if (IsBlackCorner(iRow, i))
                continue;
            const int c = (c0 + n) % C_COMBINATIONS;
            const PIXEL expected = ReferencePixel(c & 31, c >> 5 & 31, c >> 10 & 31);
            const PIXEL actual = PixelAt(vbBitmap, iRow, i);
            // The count goes up only for a mismatch, since && skips its right side otherwise, and
            // the text is made for the first one alone.
            if (!(actual == expected) && cWrong++ == 0) {
                std::ostringstream os;
                os << "Y " << (c & 31) << ", U " << (c >> 5 & 31) << ", V " << (c >> 10 & 31) << ": " << actual
                   << ", expected " << expected;
                sFirstWrong = os.str();
            }
            // Pixels of the black corner were skipped above, so a combination counts as covered
            // only once its colour has really been compared.
            if (!vCovered[static_cast<size_t>(c)]) {
                vCovered[static_cast<size_t>(c)] = true;
                ++cCovered;
            }
        }
    }
    // Checks the test itself: should the picture size or the starting points change, a gap in the
    // combinations fails here instead of passing unnoticed.
    ASSERT_EQ(C_COMBINATIONS, cCovered) << "the frames did not hold every combination";
    EXPECT_EQ(0, cWrong) << "first: " << sFirstWrong;
}

TEST_P(Decode, RandomPacketsMatchThePixelByPixelDecode)
{
    for (unsigned int nSeed = 1; nSeed <= 48; ++nSeed) {
        const Bytes vbFrame = RandomBytes(nSeed, CB_LARGE_IMAGE);
        ASSERT_EQ("", FirstDifference(Decoded(vbFrame), ReferenceDecode(vbFrame))) << "packet of seed " << nSeed;
    }
}

// ---- Choosing a path ----

// What the processor and the system report, read here with the processor's identification
// instruction and the register state the system has enabled, without the compiler's runtime.
struct PROCESSOR_REPORT {
    bool bSsse3;
    bool bAvx2;
};

PROCESSOR_REPORT ReadProcessorReport()
{
    PROCESSOR_REPORT report = {false, false};
    unsigned int nA, nB, nC, nD;
    // __get_cpuid returns 0 when the processor does not offer the leaf; the report then says that
    // neither instruction set is there.
    if (!__get_cpuid(1, &nA, &nB, &nC, &nD))
        return report;
    report.bSsse3 = (nC & bit_SSSE3) != 0;
    // Both conditions guard what follows: xgetbv is an invalid instruction unless the system has
    // set OSXSAVE, and the AVX2 bit is in leaf 7, which older processors lack. SSSE3 has been
    // settled by then.
    if ((nC & bit_OSXSAVE) == 0 || __get_cpuid_max(0, NULL) < 7)
        return report;
    // XCR0: bit 1 the 128-bit and bit 2 the upper 128-bit halves of the vector registers.
    unsigned int nStateLow, nStateHigh;
    __asm__("xgetbv" : "=a"(nStateLow), "=d"(nStateHigh) : "c"(0));
    __cpuid_count(7, 0, nA, nB, nC, nD);
    // The mask 6 covers both register halves. AVX2 counts only if the system saves the full
    // registers as well, since the processor's own bit does not say so.
    report.bAvx2 = (nStateLow & 6) == 6 && (nB & bit_AVX2) != 0;
    return report;
}

TEST(DecodePath, EachPathIsAvailableExactlyWhereTheProcessorAndSystemHaveItsInstructions)
{
    const PROCESSOR_REPORT report = ReadProcessorReport();
    EXPECT_EQ(report.bSsse3, ProcessorHasSsse3());
    EXPECT_EQ(report.bAvx2, ProcessorHasAvx2());
    // This is what lets a choice from the table succeed on every machine: the last entry has no
    // requirement.
    EXPECT_TRUE(theDecodePaths[C_DECODE_PATHS - 1].pfnAvailable()) << "the last path runs on any processor";
}

TEST(DecodePath, DecodeLargeImageTakesTheFastestPathThisProcessorHas)
{
    const PROCESSOR_REPORT report = ReadProcessorReport();
    // AVX2 is preferred to SSSE3, and Scalar is what remains. The order is written out here
    // independently of the library's table.
    const char* szExpected = report.bAvx2 ? "Avx2" : report.bSsse3 ? "Ssse3" : "Scalar";
    EXPECT_STREQ(szExpected, ChosenDecodePath().szName);
}

// ---- Unpacking ----

// The plane is exactly as long as it is read, so that a read past it shows under AddressSanitizer.
Bytes Unpacked(const Bytes& vbPlane, bool bDouble)
{
    CGuardedBuffer samples(CB_SAMPLE_PLANE);
    CAssertionRecorder recorder;
    UnpackPlane(samples.Data(), vbPlane.data(), bDouble);
    EXPECT_TRUE(samples.GuardsIntact()) << "a write outside the 25344 bytes";
    // GoogleTest evaluates the streamed message only when the check fails, so front() is not
    // called on an empty list.
    EXPECT_TRUE(CAssertionRecorder::Reports().empty()) << CAssertionRecorder::Reports().front();
    return Bytes(samples.Data(), samples.Data() + samples.Size());
}

TEST(UnpackPlane, GroupSamplesRunLeastSignificantBitsFirst)
{
    const Group PACKED = {0xE0, 0x03, 0x00, 0x00, 0x00};
    struct CASE {
        const char* szWhat;
        bool bDouble;
        bool bAtEnd;
        Bytes vbExpected;  // what the group gives; every other sample is 0
    };
    const CASE aCases[] = {
        {"Y plane, first group", false, false, {0, 248, 0, 0, 0, 0, 0, 0}},
        {"Y plane, last group", false, true, {0, 248, 0, 0, 0, 0, 0, 0}},
        {"U plane, first group", true, false, {0, 0, 248, 248, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"U plane, last group", true, true, {0, 0, 248, 248, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const CASE& c : aCases) {
        SCOPED_TRACE(c.szWhat);
        Bytes vbPlane(c.bDouble ? CB_COLOR_PLANE : CB_Y_PLANE);
        // The last group is tested beside the first because an unpacking that loads more than 5
        // bytes at a time is most likely to read or write past the end there.
        std::copy(PACKED.begin(), PACKED.end(), c.bAtEnd ? vbPlane.end() - 5 : vbPlane.begin());
        Bytes vbExpected(CB_SAMPLE_PLANE);
        // One group gives 8 bytes from a Y plane and 16 from a colour plane, so the expected bytes
        // are placed from the end by their own length.
        std::copy(c.vbExpected.begin(), c.vbExpected.end(),
                  c.bAtEnd ? vbExpected.end() - static_cast<std::ptrdiff_t>(c.vbExpected.size()) : vbExpected.begin());
        EXPECT_EQ(vbExpected, Unpacked(vbPlane, c.bDouble));
    }
}

TEST(UnpackPlane, RandomPlanesGiveEachSampleTimesEight)
{
    for (const bool bDouble : {false, true}) {
        for (unsigned int nSeed = 1; nSeed <= 8; ++nSeed) {
            SCOPED_TRACE(std::string(bDouble ? "U or V" : "Y") + " plane of seed " + std::to_string(nSeed));
            const Bytes vbPlane = RandomBytes(nSeed, bDouble ? CB_COLOR_PLANE : CB_Y_PLANE);
            Bytes vbExpected;
            // A colour plane holds half as many samples, 12672, and each is put in twice, so both
            // kinds of plane give 25344 bytes. The largest sample gives 8 * 31 = 248, which fits a
            // BYTE.
            for (int iSample = 0; iSample < (bDouble ? CB_SAMPLE_PLANE / 2 : CB_SAMPLE_PLANE); ++iSample)
                vbExpected.insert(vbExpected.end(), bDouble ? 2 : 1, static_cast<BYTE>(8 * ReferenceSample(vbPlane.data(), static_cast<size_t>(iSample))));
            EXPECT_EQ(vbExpected, Unpacked(vbPlane, bDouble));
        }
    }
}

// ---- Clamping ----

TEST(ClampToByte, KeepsZeroTo255AndClampsTheRest)
{
    // The values on both sides of each limit are here, and the extremes of int, where a clamp that
    // first adds or subtracts something could overflow. 461 is the blue of the uniform case with
    // all bits set.
    const struct {
        int n;
        BYTE bExpected;
    } aCases[] = {{INT_MIN, 0}, {-1000, 0}, {-1, 0}, {0, 0}, {1, 1}, {128, 128}, {254, 254},
                  {255, 255}, {256, 255}, {461, 255}, {INT_MAX, 255}};
    for (const auto& c : aCases)
        EXPECT_EQ(c.bExpected, ClampToByte(c.n)) << c.n;
}

}  // namespace
