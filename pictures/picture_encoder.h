// The one encoder of pictures: PNG, BMP or JPEG, handed over in pieces to a function of the
// caller's (to collect them in memory) or written to a file. Pixels come top row first, rows of
// cx * cChannels bytes with nothing between them; 3 channels are red, green, blue.
#pragma once

#include <cstdio>

enum PICTURE_FORMAT { FORMAT_PNG, FORMAT_BMP, FORMAT_JPEG };

// The JPEG quality of the pictures the tools save (1 to 100).
const int JPEG_QUALITY_SAVED = 90;

struct PICTURE_TO_ENCODE {
    const unsigned char* pbPixels;
    int cx;
    int cy;
    // 1 (grey), 2 (grey and alpha), 3 (RGB) or 4 (RGB and alpha).
    int cChannels;
    PICTURE_FORMAT format;
    // For JPEG only, 1 to 100.
    int nJpegQuality;
};

// Where the encoded bytes go, a piece at a time.
typedef void PICTURE_SINK(void* pvSink, const void* pb, int cb);

// False when the picture could not be encoded (no memory for the encoder's work).
bool EncodePicture(const PICTURE_TO_ENCODE& picture, PICTURE_SINK* pfnSink, void* pvSink);
// Encodes the picture into an open file and flushes it. False when it could not be encoded or
// written; *pnErrno is then the system's reason of the first write or flush that failed, or 0.
bool WritePictureToFile(const PICTURE_TO_ENCODE& picture, FILE* pFile, int* pnErrno);
// The same into the file at szPath, saved whole or not at all (whole_file.h): a picture that cannot
// be encoded or written whole leaves no file, and the file that was there as it was. A failed
// open, close or rename is a failure with the system's reason too (a full disk may show only when
// the file is closed).
bool SavePictureFile(const PICTURE_TO_ENCODE& picture, const char* szPath, int* pnErrno);
