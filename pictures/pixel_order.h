// Pictures of 3 bytes a pixel, turned between the two orders they come in: red, green, blue with
// the top row first, as PNG writers, numpy and browsers take them, and a Windows bitmap's blue,
// green, red, whose rows may run from the bottom up and are padded to 4 bytes.
#pragma once

// Copies cy rows of cx pixels from pbSource to pbTarget with each pixel's first and third bytes
// in each other's places: a bitmap's rows as RGB ones, or RGB rows as a bitmap's. Rows are
// cbSourceRow and cbTargetRow bytes apart; with bUpsideDown the source's last row becomes the
// target's first, as for a bottom-up bitmap. The target may be the source itself, when both have
// rows of the same size.
void SwapRedAndBlue(const unsigned char* pbSource, long cbSourceRow, unsigned char* pbTarget, long cbTargetRow, int cx,
                    int cy, bool bUpsideDown);
