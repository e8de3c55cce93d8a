// A picture in memory for the library to draw on: a 24-bit DIB section selected into a memory
// device context, made with the calls a Windows program makes.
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

private:
    HDC m_hdc;
    HBITMAP m_hbm;
    HGDIOBJ m_hbmPrevious;
};
