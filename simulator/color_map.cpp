// The device's colour detection: the average colour of each 2 x 2 pixel cell against the eight
// channels' colours.
#include "simulator/picture.h"

#include "protocol/protocol.h"

namespace {

static_assert(CX_PICTURE == 2 * CX_COLOR_DATA && CY_PICTURE == 2 * CY_COLOR_DATA, "a cell is 2 x 2 pixels");

const int CELL_PIXELS = 4;

// A channel detects the colours within nRadius of its own (the distance in red, green and blue).
struct CHANNEL {
    int nRed, nGreen, nBlue;
    int nRadius;
};

// Channels 0, 1, 4, 5 and 6 look for the colours in which the library draws them, so that the
// merged picture of the map looks like what the camera sees. Red is broad, a "red-ish" channel:
// its range takes in the reds between it and pink, whose cells then carry both bits.
const CHANNEL theChannels[CCOLOR_CHANNELS] = {
    {255, 0, 0, 120},    // red
    {255, 81, 146, 90},  // pink
    {255, 220, 0, 60},   // yellow
    {255, 140, 0, 50},   // orange
    {135, 114, 255, 60}, // violet
    {151, 255, 54, 60},  // green
    {180, 121, 88, 50},  // brown
    {0, 90, 255, 70},    // blue
};

} // namespace

void DetectColors(BYTE* pbMap, const BYTE* pbRgb)
{
    for (int yCell = 0; yCell < CY_COLOR_DATA; ++yCell)
        for (int xCell = 0; xCell < CX_COLOR_DATA; ++xCell) {
            const BYTE* pbTop = pbRgb + 3 * (2 * yCell * CX_PICTURE + 2 * xCell);
            const BYTE* pbBottom = pbTop + 3 * CX_PICTURE;
            // Sums of the four pixels: compared with four times each channel's colour.
            int anSum[3];
            for (int c = 0; c < 3; ++c)
                anSum[c] = pbTop[c] + pbTop[3 + c] + pbBottom[c] + pbBottom[3 + c];
            BYTE bCell = 0;
            for (int i = 0; i < CCOLOR_CHANNELS; ++i) {
                const CHANNEL& channel = theChannels[i];
                const int nRed = anSum[0] - CELL_PIXELS * channel.nRed;
                const int nGreen = anSum[1] - CELL_PIXELS * channel.nGreen;
                const int nBlue = anSum[2] - CELL_PIXELS * channel.nBlue;
                const int nReach = CELL_PIXELS * channel.nRadius;
                if (nRed * nRed + nGreen * nGreen + nBlue * nBlue <= nReach * nReach)
                    bCell = static_cast<BYTE>(bCell | (1 << i));
            }
            *pbMap++ = bCell;
        }
}
