// The plain decode of the camera frame, step by step in double precision: what every path of
// DecodeLargeImage gives byte for byte. Tests, fuzzers and benchmarks link it (kevu_plain_decode);
// the libraries do not.
#pragma once

#include "kevuh25/frame.h"

// One packed plane of 5-bit samples into 25344 sample bytes (each sample times 8), every sample
// written twice for the half-width colour planes.
void UnpackPlane(BYTE* pbOut, const BYTE* pbIn, bool bDouble);
void ConvertYuvToBgr(BYTE* pbBitmap, const BYTE* pbY, const BYTE* pbV, const BYTE* pbU);
BYTE ClampToByte(int n);

typedef void (*PFNUNPACKPLANE)(BYTE* pbOut, const BYTE* pbIn, bool bDouble);
typedef void (*PFNCONVERTYUVTOBGR)(BYTE* pbBitmap, const BYTE* pbY, const BYTE* pbV, const BYTE* pbU);

// The decode's steps with the given unpacking and conversion: the three sample planes on the
// stack, then the 16 black pixels. With UnpackPlane and ConvertYuvToBgr it is the plain decode.
void DecodeLargeImageWith(PFNUNPACKPLANE pfnUnpackPlane, PFNCONVERTYUVTOBGR pfnConvert, BYTE* pbBitmap,
                          const BYTE* pbFrame);
