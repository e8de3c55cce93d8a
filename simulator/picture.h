// What the simulated device's camera sees, and the device's own encodings of it: the camera
// frame packet and the colour-detection map.
#pragma once

#include "platform/platform.h"

#include <filesystem>
#include <memory>

const int CX_PICTURE = 176;
const int CY_PICTURE = 144;
// An RGB picture: 3 bytes a pixel (red, green, blue), top row first, rows of 528 bytes.
const int CB_PICTURE = CX_PICTURE * CY_PICTURE * 3;

// The largest picture file taken, in either direction: a larger one is refused from its header,
// before decoding, which would need 4 bytes a pixel.
const int CXY_PICTURE_FILE_MAX = 8192;

// What became of a picture file.
enum PICTURE_FILE_FAULT {
    PICTURE_FILE_TAKEN,
    PICTURE_FILE_MISSING,     // there is no file of that name
    PICTURE_FILE_NOT_REGULAR, // a directory, FIFO, device or socket (fileType): refused unread
    PICTURE_FILE_UNREADABLE,  // it cannot be opened or read (nErrno)
    PICTURE_FILE_NOT_PICTURE, // it begins as neither a PNG nor a JPEG file
    PICTURE_FILE_CORRUPT,     // a PNG or JPEG file that does not decode (szReason, the decoder's word)
    PICTURE_FILE_TOO_LARGE,   // wider or higher than CXY_PICTURE_FILE_MAX, as its header says
};

struct PICTURE_FILE_STATUS {
    PICTURE_FILE_FAULT fault = PICTURE_FILE_TAKEN;
    std::filesystem::file_type fileType = std::filesystem::file_type::none;
    int nErrno = 0;
    const char* szReason = "";
    int cx = 0;
    int cy = 0;
};

// The decoded pixels of a picture file, as the decoder handed them over.
struct FREE_PICTURE_PIXELS {
    void operator()(BYTE* pb) const;
};
typedef std::unique_ptr<BYTE, FREE_PICTURE_PIXELS> PICTURE_PIXELS;

// A PNG or JPEG file as 4 bytes a pixel (red, green, blue, alpha; any of 1 to 4 channels comes back
// so), top row first, with its size in *pStatus; false, and why in *pStatus, when it is not taken.
bool ReadPictureFile(const char* szPath, PICTURE_PIXELS* ppRgba, PICTURE_FILE_STATUS* pStatus);

class CScene {
public:
    CScene();
    // A PNG or JPEG file, scaled to 176 x 144 by area averaging (transparent parts over black), in
    // place of the built-in moving scene. False, with nothing changed, when it is not taken; why,
    // in *pStatus when it is given.
    bool LoadImageFile(const char* szPath, PICTURE_FILE_STATUS* pStatus = nullptr);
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
