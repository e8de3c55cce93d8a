// Camera pictures as the files a browser shows: JPEG for the live stream, PNG for a saved picture.
#pragma once

#include <string>

// From RGB pixels, top row first; an empty text when the encoder fails.
std::string EncodeJpeg(const unsigned char* pbRgb, int cx, int cy, int nQuality);
std::string EncodePng(const unsigned char* pbRgb, int cx, int cy);
