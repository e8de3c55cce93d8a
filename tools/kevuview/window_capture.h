// Saving what a window shows, for checking the viewer's drawing without a person looking at it.
#pragma once

#include <windows.h>

// Copies the client area of hwnd from its own device context into a 24-bit BMP file, saved whole
// or not at all. False when the bitmap cannot be made or the file cannot be written.
bool SaveClientArea(HWND hwnd, const char* szPath);
