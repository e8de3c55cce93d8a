// The decode beside its floors, measured in turns in one run: a memory copy of the decode's size,
// DecodeLargeImage and each of its paths that this processor can take, and the plain decode
// (UnpackPlane, then ConvertYuvToBgr in double precision per pixel) built for SSE2, and also as
// the library builds it where that is x87 code (i686); and the turn into kevu_frame's RGB layout.
#pragma once

#include "platform/platform.h"

// Prints the rows; false, with the reason printed, when a decode gives other bytes than the plain
// decode.
bool CompareDecodes(const BYTE* pbFrame);
