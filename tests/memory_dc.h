// A memory device context holding a DIB section, made with the calls a Windows program uses, to
// draw into and read back with GetPixel.
#pragma once

#include "platform/platform.h"

#include <cstring>

class CMemoryDc {
public:
    // A bitmap of cx by cy pixels of 24 or 32 bits, bottom-up unless bTopDown.
    CMemoryDc(int cx, int cy, WORD cBitsPerPixel = 24, bool bTopDown = false)
        : m_hdc(CreateCompatibleDC(NULL)), m_hbm(NULL), m_hbmPrevious(NULL), m_pvBits(NULL),
          m_cbBits(static_cast<size_t>((cx * cBitsPerPixel + 31) / 32 * 4) * cy)
    {
        BITMAPINFO bmi;
        memset(&bmi, 0, sizeof bmi);
        bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bmi.bmiHeader.biWidth = cx;
        bmi.bmiHeader.biHeight = bTopDown ? -cy : cy;
        bmi.bmiHeader.biPlanes = 1;
        bmi.bmiHeader.biBitCount = cBitsPerPixel;
        bmi.bmiHeader.biCompression = BI_RGB;
        m_hbm = CreateDIBSection(m_hdc, &bmi, DIB_RGB_COLORS, &m_pvBits, NULL, 0);
        if (m_hbm != NULL)
            m_hbmPrevious = SelectObject(m_hdc, m_hbm);
    }
    ~CMemoryDc()
    {
        if (m_hbmPrevious != NULL)
            SelectObject(m_hdc, m_hbmPrevious);
        if (m_hbm != NULL)
            DeleteObject(m_hbm);
        DeleteDC(m_hdc);
    }
    CMemoryDc(const CMemoryDc&) = delete;
    CMemoryDc& operator=(const CMemoryDc&) = delete;

    bool IsReady() const { return m_hdc != NULL && m_hbm != NULL && m_hbmPrevious != NULL; }
    HDC Handle() const { return m_hdc; }
    // The pixels as drawn so far, rows as the bitmap was made.
    const BYTE* Bits() const
    {
        GdiFlush();
        return static_cast<const BYTE*>(m_pvBits);
    }
    // Sets every byte of the pixels, so that a test sees what a drawing left alone.
    void Fill(BYTE b)
    {
        GdiFlush();
        memset(m_pvBits, b, m_cbBits);
    }

private:
    HDC m_hdc;
    HBITMAP m_hbm;
    HGDIOBJ m_hbmPrevious;
    void* m_pvBits;
    size_t m_cbBits;
};
