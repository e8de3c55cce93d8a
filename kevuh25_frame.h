// The camera frame decoder's paths. DecodeLargeImage takes the vector path where the processor
// has SSSE3 and the scalar path elsewhere; both give the bytes of the plain decode, which
// UnpackPlane and ConvertYuvToBgr make step by step in double precision. Tests and benchmarks
// run each path by name.
#pragma once

#include "kevuh25.h"

// The packet's planes, and the sample planes they unpack into (one byte a pixel, top row first).
const int OFFSET_Y_PLANE = 20;
const int OFFSET_U_PLANE = 15860;
const int OFFSET_V_PLANE = 23780;
const int CB_Y_PLANE = 15840;
const int CB_COLOR_PLANE = CB_Y_PLANE / 2;
const int CB_Y_ROW = CB_Y_PLANE / CY_LARGE_IMAGE;
const int CB_COLOR_ROW = CB_COLOR_PLANE / CY_LARGE_IMAGE;
const int CB_SAMPLE_PLANE = CX_LARGE_IMAGE * CY_LARGE_IMAGE;
const int CB_BITMAP_ROW = CX_LARGE_IMAGE * 3;
// The 16 leftmost pixels of the picture's bottom row always come out black.
const int CB_BITMAP_BLACK = 48;

typedef void (*PFNUNPACKPLANE)(BYTE* pbOut, const BYTE* pbIn, bool bDouble);
typedef void (*PFNCONVERTYUVTOBGR)(BYTE* pbBitmap, const BYTE* pbY, const BYTE* pbV, const BYTE* pbU);

// The decode's steps with the given unpacking and conversion: the three sample planes on the
// stack, then the 16 black pixels. With UnpackPlane and ConvertYuvToBgr it is the plain decode.
void DecodeLargeImageWith(PFNUNPACKPLANE pfnUnpackPlane, PFNCONVERTYUVTOBGR pfnConvert, BYTE* pbBitmap,
                          const BYTE* pbFrame);

// True when the processor has SSSE3, which the vector path needs.
bool ProcessorHasSsse3();
// Any processor: UnpackPlane, then tables of the double-precision results.
void DecodeLargeImageScalar(BYTE* pbBitmap, const BYTE* pbFrame);
// Only where ProcessorHasSsse3(): straight from the packet to the bitmap, 16 pixels at a time,
// shuffles unpacking the groups and exact integer arithmetic converting.
void DecodeLargeImageSsse3(BYTE* pbBitmap, const BYTE* pbFrame);
