// The colour-detection map drawn as a picture, for the exports and the C interface alike.
#pragma once

#include "kevuh25.h"


// Paints the cells of channel iColor into the 24-bit bottom-up bitmap of cx by cy pixels, the
// map's top-left cell at (x, y) counted from the picture's top; with bClear the 88 pixels of each
// row are first filled grey.
void RenderColorChannel(const BYTE* pbMap, int iColor, int x, int y, BYTE* pbBits, int cx, int cy, bool bClear);
// The merged picture of all eight channels, 88 x 72 pixels, into the 19008-byte bottom-up bitmap:
// each cell in the colour of its lowest-numbered channel, grey where no channel is set.
void RenderMergedColorMap(const BYTE* pbMap, BYTE* pbBits);
