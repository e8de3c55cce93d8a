// What the simulated device's camera sees, and the device's own encodings of it: the camera
// frame packet and the colour-detection map.
#pragma once

#include "platform/platform.h"

const int CX_PICTURE = 176;
const int CY_PICTURE = 144;
// An RGB picture: 3 bytes a pixel (red, green, blue), top row first, rows of 528 bytes.
const int CB_PICTURE = CX_PICTURE * CY_PICTURE * 3;

class CScene {
public:
    CScene();
    // A PNG or JPEG file, scaled to 176 x 144 by area averaging (transparent parts over black), in
    // place of the built-in moving scene. False, with nothing changed, when it cannot be read.
    bool LoadImageFile(const char* szPath);
    // The picture of frame iFrame: the loaded image with a small marker at PositionAt(iFrame) near
    // its bottom edge, or the built-in scene as it has moved by then.
    void Render(unsigned int iFrame, BYTE* pbRgb) const;
    // Where the scene's moving object is at frame iFrame, in pixels from the left.
    int PositionAt(unsigned int iFrame) const;

private:
    bool m_bHasImage;
    BYTE m_abImage[CB_PICTURE];
};

// The 31700-byte camera frame packet of the picture: magic word, header, and the Y, U and V planes
// of 5-bit samples (U and V at half width).
void EncodeCameraFrame(BYTE* pbFrame, const BYTE* pbRgb);
// The 88 x 72 colour-detection map of the picture (6336 bytes, top row first): bit i of a cell is
// set when the cell's colour is close to the colour that channel i detects.
void DetectColors(BYTE* pbMap, const BYTE* pbRgb);
