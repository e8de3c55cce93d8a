// What the parts of the C interface share.
#pragma once

#include "kevuh25.h"

// The result code for a channel's cause of failure.
int ResultOfFailure(CHANNEL_FAILURE eFailure);

// A 24-bit bottom-up bitmap of cx by cy pixels (blue, green, red) into RGB pixels, top row first.
void BitmapToRgb(BYTE* pbRgb, const BYTE* pbBitmap, int cx, int cy);
