// The legend of the colour-detection picture: which colour stands for which detection channel.
#pragma once

#include "kevu/kevu.h"
#include "tools/picture_files/rgb_picture.h"

// The colour that the library paints for each channel, asked of the library itself: kevu.h draws a
// map with a band of cells for each channel.
void ChannelColours(COLORREF* acrColours);
// A strip cx pixels wide with a square for each channel in its colour, its number written in it.
RGB_PICTURE ColourLegend(int cx, const COLORREF* acrColours);
