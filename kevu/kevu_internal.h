// What the parts of the C interface share.
#pragma once

#include "kevuh25.h"

// The result code for a channel's cause of failure.
int ResultOfFailure(CHANNEL_FAILURE eFailure);

// A 24-bit bottom-up bitmap of cx by cy pixels (blue, green, red) turned into RGB pixels, top row
// first, in the same bytes.
void BitmapToRgbInPlace(BYTE* pbPixels, int cx, int cy);
