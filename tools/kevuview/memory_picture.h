// A picture in memory for the window to show: a 24-bit DIB section selected into a memory device
// context, made with the calls a Windows program makes, its pixels set from a bitmap's rows.
#pragma once

#include "platform/platform.h"

class CMemoryPicture {
public:
    CMemoryPicture();
    ~CMemoryPicture();
    CMemoryPicture(const CMemoryPicture&) = delete;
    CMemoryPicture& operator=(const CMemoryPicture&) = delete;

    // A cx by cy picture, all black; false when the system cannot make it.
    bool Create(int cx, int cy);
    HDC Dc() const;
    // Takes the pixels of a picture of its size: blue, green, red, the bottom row first, each row
    // a whole number of 4 bytes long (KEVU_LAYOUT_BGR_BOTTOM_UP of the camera and the map).
    void SetPixels(const unsigned char* pbBottomUp);

private:
    int m_cx, m_cy;
    HDC m_hdc;
    HBITMAP m_hbm;
    HGDIOBJ m_hbmPrevious;
};
