// What the parts of the C interface share.
#pragma once

#include "kevu/kevu.h"
#include "kevuh25.h"

// The result code for a channel's cause of failure.
int ResultOfFailure(CHANNEL_FAILURE eFailure);

// The sizes kevu.h promises are the link's own: a change to one without the other stops the build.
static_assert(KEVU_FRAME_WIDTH == CX_LARGE_IMAGE && KEVU_FRAME_HEIGHT == CY_LARGE_IMAGE, "frame size");
static_assert(KEVU_FRAME_BYTES == CB_LARGE_IMAGE_BITMAP && KEVU_FRAME_PACKET_BYTES == CB_LARGE_IMAGE, "frame bytes");
static_assert(KEVU_COLOR_MAP_WIDTH == CX_COLOR_DATA && KEVU_COLOR_MAP_HEIGHT == CY_COLOR_DATA, "map size");
static_assert(KEVU_COLOR_CHANNELS == CCOLOR_CHANNELS, "colour channels");
static_assert(KEVU_COLOR_MAP_BYTES == CB_COLOR_DATA && KEVU_COLOR_PICTURE_BYTES == CB_COLOR_PICTURE, "map bytes");
static_assert(KEVU_RAW_BLOCK_BYTES == CB_RAW_BLOCK_MAX, "raw block");
static_assert(KEVU_ARRAY_FIRST == ARRAY_TELEM_FIRST && KEVU_ARRAY_LAST == ARRAY_TELEM_LAST, "array numbers");
static_assert(KEVU_ARRAY_NAME_MAX == CCH_ARRAY_NAME - 1, "array variable names");
static_assert(KEVU_NAME_MAX == CCH_VALUE_QUERY - static_cast<int>(sizeof "PRINT:%d:"), "value query names");
static_assert(KEVU_RCODE_VERSION_MIN == RCODE_VERSION_MIN_REFUSED + 1, "Rcode version");
