// Saving a picture in the format its file name asks for, or on standard output.
#pragma once

#include "pictures/picture_encoder.h"
#include "tools/picture_files/rgb_picture.h"

#include <string>

// The name that stands for standard output, where a PNG picture goes.
extern const char STANDARD_OUTPUT_NAME[];

// The format by the name's extension, in any case: .png, .bmp, .jpg or .jpeg; PNG for standard
// output. False for any other name.
bool PictureFormatOf(const char* szPath, PICTURE_FORMAT* pFormat);
// The name of picture iPicture (from 0) of a series of cPictures: FILE.png as FILE-07.png for the
// seventh of 10 to 99, the numbers as wide as the largest so that the names sort in order; the
// name itself when there is one picture.
std::string NumberedName(const std::string& sFile, long iPicture, long cPictures);
// Writes the picture whole; false, and the system's reason in *psWhy, when any part of it could
// not be written (a full disk shows only when the file is closed).
bool WritePicture(const char* szPath, const RGB_PICTURE& picture, std::string* psWhy);
