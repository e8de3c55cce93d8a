// Camera frame decoding: three planes of packed 5-bit samples (Y full width, U and V half width)
// into a 176 x 144 bottom-up 24-bit bitmap.
#include "kevuh25/frame.h"
#include "kevuh25/frame_groups.h"
#include "kevuh25/frame_pixel.h"
#include "kevuh25/frame_vector.h"

#include <cstring>

// ---- The vector paths' constants ----

constexpr VECTOR_CONSTANTS theVectorConstants = MakeVectorConstants();

// ---- Choosing a path ----

bool ProcessorHasSsse3()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3");
}

// The compiler's runtime reports AVX2 only where the system has enabled the 256-bit register state
// (the operating system's bit in the processor's identification, and the state it reads back).
bool ProcessorHasAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

static bool AnyProcessor()
{
    return true;
}

const DECODE_PATH theDecodePaths[C_DECODE_PATHS] = {
    {"Avx2", DecodeLargeImageAvx2, ProcessorHasAvx2},
    {"Ssse3", DecodeLargeImageSsse3, ProcessorHasSsse3},
    {"Scalar", DecodeLargeImageScalar, AnyProcessor},
};

const DECODE_PATH& ChosenDecodePath()
{
    for (int i = 0; i < C_DECODE_PATHS - 1; ++i)
        if (theDecodePaths[i].pfnAvailable())
            return theDecodePaths[i];
    // The last path runs on any processor.
    return theDecodePaths[C_DECODE_PATHS - 1];
}

void DecodeLargeImage(BYTE* pbBitmap, const BYTE* pbFrame)
{
    ChosenDecodePath().pfnDecode(pbBitmap, pbFrame);
}

// ---- The scalar path ----

// A sample plane byte is a 5-bit sample times 8, so each output byte takes one of 32 x 32 (red,
// blue) or 32 x 32 x 32 (green) values, computed here once by the conversion's own arithmetic.
struct CONVERSION_TABLES {
    BYTE abBlue[32 * 32];        // [y][u]
    BYTE abGreen[32 * 32 * 32];  // [y][u][v]
    BYTE abRed[32 * 32];         // [y][v]
};

static constexpr CONVERSION_TABLES MakeConversionTables()
{
    CONVERSION_TABLES tables{};
    for (int iY = 0; iY < 32; ++iY) {
        for (int iC = 0; iC < 32; ++iC) {
            tables.abBlue[iY * 32 + iC] = Clamp(BlueOf(iY * 8, iC * 8 - 128));
            tables.abRed[iY * 32 + iC] = Clamp(RedOf(iY * 8, iC * 8 - 128));
            for (int iV = 0; iV < 32; ++iV)
                tables.abGreen[(iY * 32 + iC) * 32 + iV] = Clamp(GreenOf(iY * 8, iC * 8 - 128, iV * 8 - 128));
        }
    }
    return tables;
}

static constexpr CONVERSION_TABLES theConversionTables = MakeConversionTables();

// One row of sample bytes, whose low three bits are clear, converted as ConvertYuvToBgr converts it.
static void ConvertRowByTables(BYTE* pbOut, const BYTE* pbY, const BYTE* pbV, const BYTE* pbU)
{
    for (int i = 0; i < CX_LARGE_IMAGE; ++i, pbOut += 3) {
        const int iYU = (pbY[i] >> 3) * 32 + (pbU[i] >> 3);
        pbOut[0] = theConversionTables.abBlue[iYU];
        pbOut[1] = theConversionTables.abGreen[iYU * 32 + (pbV[i] >> 3)];
        pbOut[2] = theConversionTables.abRed[(pbY[i] >> 3) * 32 + (pbV[i] >> 3)];
    }
}

// Row by row, so that the samples of one row are all the scratch it needs.
void DecodeLargeImageScalar(BYTE* pbBitmap, const BYTE* pbFrame)
{
    BYTE abY[CX_LARGE_IMAGE];
    BYTE abU[CX_LARGE_IMAGE];
    BYTE abV[CX_LARGE_IMAGE];
    for (int j = 0; j < CY_LARGE_IMAGE; ++j) {
        UnpackGroups(abY, pbFrame + OFFSET_Y_PLANE + j * CB_Y_ROW, CB_Y_ROW, false);
        UnpackGroups(abU, pbFrame + OFFSET_U_PLANE + j * CB_COLOR_ROW, CB_COLOR_ROW, true);
        UnpackGroups(abV, pbFrame + OFFSET_V_PLANE + j * CB_COLOR_ROW, CB_COLOR_ROW, true);
        ConvertRowByTables(pbBitmap + (CY_LARGE_IMAGE - 1 - j) * CB_BITMAP_ROW, abY, abV, abU);
    }
    memset(pbBitmap, 0, CB_BITMAP_BLACK);
}
